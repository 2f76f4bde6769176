# Starting and stopping the simulated PLC from bash scripts; source this file.
#
#   start_s7sim SIM_BINARY DATA_FILE WORK_DIR SECONDS
#       starts the simulator on 127.0.0.1 and a free port and waits for its
#       ready line (never a fixed sleep); sets sim_pid and sim_port, or
#       returns 1 with its stderr in WORK_DIR/s7sim.err.
#   stop_s7sim
#       SIGTERM to the simulator's own pid, then waits for it.

sim_pid=""
sim_port=""

stop_s7sim() {
  if [[ -n $sim_pid ]]; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=""
  fi
  exec 3<&- 2>/dev/null || true
}

start_s7sim() {
  local sim=$1 data=$2 work=$3 seconds=$4 candidate line
  [[ -p $work/s7sim.ready ]] || mkfifo "$work/s7sim.ready"
  sim_port=""
  # A port that someone else holds makes the simulator exit at once, and
  # another one is tried. The range lies below the usual ephemeral ports.
  for _ in 1 2 3 4 5; do
    candidate=$((20000 + RANDOM % 12000))
    "$sim" --address 127.0.0.1 --port "$candidate" --data "$data" \
      --seconds "$seconds" >"$work/s7sim.ready" 2>"$work/s7sim.err" &
    sim_pid=$!
    exec 3<"$work/s7sim.ready"
    if read -r -t 10 -u 3 line && [[ $line == "s7sim: listening on 127.0.0.1:$candidate" ]]; then
      sim_port=$candidate
      return 0
    fi
    stop_s7sim
  done
  return 1
}
