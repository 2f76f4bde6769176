#!/usr/bin/env bash
# One scan of the sensor against the simulated PLC, as the monitoring server
# would run it: examples/demo.prf (with the simulator's port filled in) and
# examples/demo.sim served by s7sim on 127.0.0.1.
#
# Usage: tools/demo.sh <build dir> [area specification]
#   default area specification: Input,Strt=0,No=4
set -euo pipefail

if [[ $# -lt 1 || $# -gt 2 ]]; then
  echo "usage: $0 <build dir> [area specification]" >&2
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
sim_pid=""
stop_sim() {
  if [[ -n $sim_pid ]]; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=""
  fi
}
cleanup() {
  stop_sim
  exec 3<&- 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The simulator tells through its ready line that it listens; a port that
# someone else holds makes it exit at once, and another port is tried.
# The range lies below the kernel's usual ephemeral ports.
mkfifo "$work/ready"
port=""
for _ in 1 2 3 4 5; do
  candidate=$((20000 + RANDOM % 12000))
  "$sim" --address 127.0.0.1 --port "$candidate" --data "$source_dir/examples/demo.sim" \
    --seconds 120 >"$work/ready" 2>"$work/s7sim.err" &
  sim_pid=$!
  exec 3<"$work/ready"
  if read -r -t 10 -u 3 line && [[ $line == "s7sim: listening on 127.0.0.1:$candidate" ]]; then
    port=$candidate
    break
  fi
  exec 3<&-
  stop_sim
done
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
