#!/usr/bin/env bash
# The cost of a scan, side by side with the floor: builds a Release tree,
# starts the simulated PLC on a loopback address, times whole processes and
# prints the tables that bench/README.md explains.
#
#   bench/run.sh [BUILD_DIR] [--rounds N] [--warmup N] [--scale-rounds N]
#                [--crowd-repeats N] [--sensor PATH] [--write-readme]
#
# BUILD_DIR defaults to build-bench beside bench/. Takes about six minutes.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build_dir="$here/../build-bench"
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
  build_dir="$1"
  shift
fi

for tool in cmake c++ python3; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing" >&2; exit 1; }
done
if ! command -v valgrind >/dev/null; then
  echo "bench: valgrind is missing, instruction counts are left out" \
       "(apt-get install valgrind)" >&2
fi

exec python3 "$here/run.py" --build-dir "$build_dir" "$@"
