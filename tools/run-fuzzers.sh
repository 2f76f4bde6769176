#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang in build-fuzz (or the
# directory given as the argument) and runs each one for a bounded time,
# starting from its seeds in fuzz/corpus/<target>.
#
# A crash, a sanitizer report or a violated property fails the run; the input
# is kept in <build>/artifacts and the report shows how to replay it. Turn
# every such input into a regression test before fixing the fault.
#
# Without clang's fuzzer runtime (installed with apt-get when missing and run
# as root) the run prints "skipped: ..." and succeeds.
#
#   QM_FUZZ_SECONDS   seconds per target (default 15)
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${1:-build-fuzz}
case $build_dir in /*) ;; *) build_dir=$PWD/$build_dir ;; esac
seconds=${QM_FUZZ_SECONDS:-15}
targets=(cmdline profile intconv decode)

skip() {
  echo "run-fuzzers: skipped: $*"
  exit 0
}

can_install() {
  [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null
}

apt_install() {
  echo "run-fuzzers: installing $*"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq && apt-get install -y -qq --no-install-recommends "$@"
}

probe_dir=$(mktemp -d)
trap 'rm -rf "$probe_dir"' EXIT

# Links a do-nothing target with the runtimes the real ones need.
fuzzer_runtime_works() {
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
    > "$probe_dir/probe.cpp"
  clang++ -fsanitize=fuzzer,address,undefined "$probe_dir/probe.cpp" -o "$probe_dir/probe" \
    >"$probe_dir/probe.log" 2>&1
}

if ! command -v clang++ >/dev/null; then
  can_install || skip "clang++ is not installed (apt-get install clang)"
  apt_install clang || skip "clang could not be installed"
fi
if ! fuzzer_runtime_works; then
  version=$(clang++ --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n 1)
  packages=("libclang-rt-$version-dev" "libclang-common-$version-dev")
  can_install || skip "clang's libFuzzer runtime is missing (apt-get install ${packages[*]})"
  # Debian ships the runtime in one of the two, depending on the release.
  apt_install "${packages[@]}" || apt_install "${packages[1]}" ||
    skip "clang's libFuzzer runtime could not be installed (${packages[*]})"
  fuzzer_runtime_works || skip "clang++ -fsanitize=fuzzer does not link: $(tail -n 1 "$probe_dir/probe.log")"
fi

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
if [ ! -e "$build_dir/_snap7" ] && compgen -G "build/_snap7/node-snap7-*.tgz" >/dev/null; then
  mkdir -p "$build_dir/_snap7"
  cp build/_snap7/node-snap7-*.tgz "$build_dir/_snap7/"
fi
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S fuzz -B "$build_dir" "${generator[@]}" -DCMAKE_CXX_COMPILER=clang++
fi
cmake --build "$build_dir" --parallel

export UBSAN_OPTIONS="print_stacktrace=1"
mkdir -p "$build_dir/artifacts"
failed=()
for target in "${targets[@]}"; do
  binary="$build_dir/fuzz_$target"
  corpus="$build_dir/corpus/$target"  # what this machine found; the seeds stay as they are
  log="$build_dir/fuzz_$target.log"
  mkdir -p "$corpus"
  : >"$log"
  if "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -dict=fuzz/quillmede.dict -artifact_prefix="$build_dir/artifacts/$target-" \
      -print_final_stats=1 "$corpus" "fuzz/corpus/$target" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz_$target: ${seconds} s, ${runs:-?} inputs, no findings"
  else
    failed+=("$target")
    echo "fuzz_$target: FINDING (full log: $log)"
    sed -e '/^###### Recommended dictionary/,/^###### End of recommended dictionary/d' \
        -e '/^INFO:/d' -e '/^#[0-9]/d' "$log" | tail -n 60
    input=$(sed -n 's/.*Test unit written to //p' "$log" | tail -n 1)
    echo "replay: $binary ${input:-<input from $build_dir/artifacts/$target-*>}"
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "run-fuzzers: findings in: ${failed[*]}" >&2
  exit 1
fi
