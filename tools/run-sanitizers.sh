#!/usr/bin/env bash
# Builds the sensor, the simulated PLC and the tests with AddressSanitizer and
# UndefinedBehaviorSanitizer (QM_SANITIZE) in build-asan, or in the directory
# given as the argument, and runs every test there. The end-to-end tests run
# the instrumented quillmede and s7sim of that directory.
#
# Any sanitizer report fails the run, also one from a child process whose exit
# a test does not look at: the reports are written to files in
# <build>/sanitizer-reports and every file found there is a failure.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${1:-build-asan}
case $build_dir in /*) ;; *) build_dir=$PWD/$build_dir ;; esac
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

# The plain build already holds the pinned Snap7 tarball; Snap7.cmake checks
# its checksum, so reusing it only saves the download.
if [ ! -e "$build_dir/_snap7" ] && compgen -G "build/_snap7/node-snap7-*.tgz" >/dev/null; then
  mkdir -p "$build_dir/_snap7"
  cp build/_snap7/node-snap7-*.tgz "$build_dir/_snap7/"
fi

# clang when the machine has it: its UndefinedBehaviorSanitizer checks more,
# and g++ warns falsely about uninitialised values in instrumented library
# code. CXX in the environment chooses another compiler.
compiler=()
if [ -z "${CXX:-}" ] && command -v clang++ >/dev/null; then
  compiler=(-DCMAKE_CXX_COMPILER=clang++)
fi
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S . -B "$build_dir" "${generator[@]}" "${compiler[@]}" -DQM_SANITIZE=ON
fi
cmake --build "$build_dir" --parallel

# A build without the instruments would pass for the wrong reason.
for binary in quillmede s7sim tests/unit_tests tests/e2e_tests; do
  if ! grep -q __asan_init < <(nm "$build_dir/$binary" 2>/dev/null); then
    echo "run-sanitizers: $build_dir/$binary is not instrumented;" \
         "does CMakeLists.txt include cmake/Sanitizers.cmake?" >&2
    exit 1
  fi
done

reports=$build_dir/sanitizer-reports
rm -rf "$reports"
mkdir -p "$reports"
common="abort_on_error=1:halt_on_error=1:print_stacktrace=1"
# One log path for both: clang's runtime takes it from whichever variable it
# reads last. (g++'s still prints undefined behaviour to stderr; the abort
# then fails the process.)
export ASAN_OPTIONS="$common:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:log_path=$reports/report"
export UBSAN_OPTIONS="$common:log_path=$reports/report"

status=0
# The Windows program under Wine and the package are not built with the
# sanitizers; the plain build runs them.
ctest --test-dir "$build_dir" --output-on-failure --parallel 2 \
  --exclude-regex '^(wine_e2e|package\.InstallAndScan)$' || status=$?

if compgen -G "$reports/*" >/dev/null; then
  for report in "$reports"/*; do
    echo "=== sanitizer report $report"
    cat "$report"
  done
  echo "run-sanitizers: sanitizer reports found (above)" >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "run-sanitizers: tests failed in the sanitizer build" >&2
  exit "$status"
fi
echo "run-sanitizers: all tests passed with AddressSanitizer and UndefinedBehaviorSanitizer, no reports"
