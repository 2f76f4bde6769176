# The two commands of the README:
#   make demo   a real scan against the simulated PLC
#   make test   build everything and run every test
BUILD_DIR ?= build
GENERATOR := $(if $(shell command -v ninja 2>/dev/null),-G Ninja,)

.PHONY: all build demo test sanitize fuzz deps bench package clean
all: build

deps:
	@tools/ensure-deps.sh

build: deps
	@test -f $(BUILD_DIR)/CMakeCache.txt || cmake -S . -B $(BUILD_DIR) $(GENERATOR)
	cmake --build $(BUILD_DIR) --parallel

demo: build
	tools/demo.sh $(BUILD_DIR)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure --parallel 2
	tools/run-sanitizers.sh
	tools/run-fuzzers.sh

# Every test again in an AddressSanitizer + UndefinedBehaviorSanitizer build.
sanitize: deps
	tools/run-sanitizers.sh

# About a minute of fuzzing in all (QM_FUZZ_SECONDS per target).
fuzz: deps
	tools/run-fuzzers.sh

# Not part of the tests: times whole scans against the floor (bench/README.md).
bench: deps
	bench/run.sh

package: build
	cd $(BUILD_DIR) && cpack -G DEB

clean:
	rm -rf $(BUILD_DIR) build-asan build-fuzz
