#!/usr/bin/env bash
# One scan of the sensor against the simulated PLC, as the monitoring server
# would run it: examples/demo.prf (with the simulator's port filled in) and
# examples/demo.sim served by s7sim on 127.0.0.1.
#
# Usage: tools/demo.sh <build dir> [area word,options]
#   default area word and options: Input,Strt=0,No=4
set -euo pipefail

if [[ $# -lt 1 || $# -gt 2 ]]; then
  echo "usage: $0 <build dir> [area word,options]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
area=${2:-Input,Strt=0,No=4}
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
sensor="$build/quillmede"
sim="$build/s7sim"
for binary in "$sensor" "$sim"; do
  [[ -x $binary ]] || { echo "demo: $binary is missing; build the targets quillmede and s7sim" >&2; exit 2; }
done

work=$(mktemp -d /tmp/quillmede-demo.XXXXXX)
# shellcheck source=tools/s7sim-lib.sh
source "$source_dir/tools/s7sim-lib.sh"
cleanup() {
  stop_s7sim
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start_s7sim "$sim" "$source_dir/examples/demo.sim" "$work" 120 || true
port=$sim_port
if [[ -z $port ]]; then
  echo "demo: the simulator did not start:" >&2
  cat "$work/s7sim.err" >&2
  exit 1
fi
echo "demo: s7sim (pid $sim_pid) listens on 127.0.0.1:$port"

sed "s/^SPS-Port\.\.\.: .*/SPS-Port...: $port/" "$source_dir/examples/demo.prf" >"$work/demo.prf"
echo "demo: quillmede demo.prf $area"
echo
status=0
(cd "$work" && "$sensor" demo.prf "$area") || status=$?
echo
echo "demo: quillmede exited with $status"
exit "$status"
