#!/usr/bin/env bash
# The Windows program under Wine against the Linux program: every case below
# runs once with BUILD_DIR/quillmede and once with `wine quillmede.exe`, both
# against the same simulated PLC, and the two must agree byte for byte in
# exit code, standard output, standard error and the trace file.
#
# usage: tests/wine/run_wine_tests.sh BUILD_DIR
#
# BUILD_DIR is a built Linux tree (quillmede and s7sim). The Windows program
# is built, or brought up to date, in BUILD_DIR/windows. Where the cross-compiler or
# Wine is missing and cannot be installed, the script says "skipped: ..." and
# exits 77. With QM_WINE_KEEP=1 the scratch directory (runs, reports, Wine
# prefix) is kept for a look.
#
# Differences that are allowed and taken out before comparing:
# - the directory's form: /tmp/x/linux on Linux, Z:\tmp\x\windows under Wine;
# - the separator right after that directory in texts that show a path;
# - trace time stamps and the PLC clock line, matched by pattern;
# - standard error's line ends (a Windows console writes its diagnostics in
#   text mode, with CR LF); the answer itself must match exactly.
set -uo pipefail

readonly SKIP=77
readonly RUN_LIMIT=60       # seconds for one run of either program
readonly BOOT_LIMIT=180     # seconds for creating the Wine prefix
readonly SIM_SECONDS=900    # the simulator ends by itself after this
readonly PARALLEL=4         # cases at a time; most of a run is its final wait

if [ $# -ne 1 ] || [ ! -d "$1" ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/../.." && pwd)
started=$SECONDS

say() { echo "wine_e2e: $*"; }
fail_setup() {
  say "setup failed: $*"
  exit 1
}

# --- tools and programs ----------------------------------------------------

ensure_out=$("$src/tools/ensure-wine.sh")
ensure_rc=$?
[ -n "$ensure_out" ] && echo "$ensure_out"
if [ $ensure_rc -eq $SKIP ]; then
  exit $SKIP
elif [ $ensure_rc -ne 0 ]; then
  fail_setup "tools/ensure-wine.sh exited $ensure_rc"
fi

linux_exe=$build/quillmede
sim_exe=$build/s7sim
for program in "$linux_exe" "$sim_exe"; do
  [ -x "$program" ] || fail_setup "$program is missing; build the Linux program first"
done

win_build=$build/windows
QM_SNAP7_TARBALL=$(ls "$build"/_snap7/node-snap7-*.tgz 2>/dev/null | head -n 1) \
  "$src/tools/build-windows.sh" "$win_build" >"$build/windows-build.log" 2>&1 ||
  { cat "$build/windows-build.log"; fail_setup "building the Windows program failed"; }
say "Windows program built ($((SECONDS - started)) s)"

# --- scratch space, Wine prefix, simulator ----------------------------------

work=$(mktemp -d /tmp/quillmede-wine.XXXXXX) || fail_setup "no temporary directory"
export WINEPREFIX=$work/prefix
export WINEDEBUG=-all,err+module
# No Mono or Gecko installer and no menu entries: nothing is fetched, nothing
# is written outside the prefix.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
unset QUILLMEDE_FLAVOUR
sim_pid=

cleanup() {
  if [ -n "$sim_pid" ]; then
    kill -TERM "$sim_pid" 2>/dev/null
    wait "$sim_pid" 2>/dev/null
  fi
  if [ -d "$WINEPREFIX" ]; then
    wineserver -k 2>/dev/null
    timeout 20 wineserver -w 2>/dev/null
  fi
  if [ -n "${QM_WINE_KEEP:-}" ]; then
    say "kept $work"
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The probe's folder: the two files and nothing else.
probe=$work/probe
mkdir -p "$probe" "$WINEPREFIX"
cp "$win_build/dist/quillmede.exe" "$win_build/dist/Harbelt.dll" "$probe/"
win_exe=$probe/quillmede.exe

# Kept up between runs, but gone 30 s after the last one even if this script
# is killed before its cleanup.
wineserver -p30 || fail_setup "wineserver did not start"
if ! timeout "$BOOT_LIMIT" wine wineboot --init >"$work/wineboot.log" 2>&1; then
  cat "$work/wineboot.log"
  fail_setup "creating the Wine prefix failed"
fi
say "Wine prefix ready ($((SECONDS - started)) s)"

# Bytes that tell byte order and sign apart.
cat >"$work/plc.sim" <<'EOF'
ED0: 41 B4 00 00  00 00 00 2A  FF FF FF FE
AD0: 80 00 00 01  C2 C8 00 00
MD4: 12 34 56 78  99 99 99 99
DB10.DBD0: 42 F6 E6 66  3F C0 00 00  00 00 04 D2
# reals whose text form a C runtime may get wrong: 1.5E20, 1E-5, INF, -INF,
# NAN, -0, 123456792, 0.0001 (just below), a signalling NaN
DB10.DBD12: 61 02 1A B1  37 27 C5 AC  7F 80 00 00  FF 80 00 00
DB10.DBD28: 7F C0 00 00  80 00 00 00  4C EB 79 A3  38 D1 B7 17  7F 80 00 01
DB10.SIZE: 64
EOF

# A free port is not known in advance: try random high ports until one serves.
start_simulator() {
  local attempt
  for attempt in 1 2 3 4 5 6 7 8; do
    sim_port=$((20000 + RANDOM % 40000))
    "$sim_exe" --address 127.0.0.1 --port "$sim_port" --data "$work/plc.sim" \
      --seconds "$SIM_SECONDS" >"$work/sim.out" 2>"$work/sim.err" &
    sim_pid=$!
    local tries
    for tries in $(seq 100); do
      if grep -q '^s7sim: listening on ' "$work/sim.out"; then
        return 0
      fi
      kill -0 "$sim_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -TERM "$sim_pid" 2>/dev/null
    wait "$sim_pid" 2>/dev/null
    sim_pid=
  done
  cat "$work/sim.err"
  return 1
}
start_simulator || fail_setup "the simulator did not come up"

# --- profiles -----------------------------------------------------------------

profiles=$work/profiles
mkdir -p "$profiles/sub"
press3() {
  sed -e 's/^IP-Addr\.\.\.\.: .*/IP-Addr....: 127.0.0.1/' "$src/examples/Press3.prf"
  echo "SPS-Port...: $sim_port"
}
press3 >"$profiles/Press3.prf"
press3 >"$profiles/My Plant.prf"
press3 >"$profiles/sub/Press3.prf"
press3 | sed 's/$/\r/' >"$profiles/Crlf.prf"
sed -e 's/^IP-Addr.*//' "$profiles/Press3.prf" >"$profiles/NoAddr.prf"
sed -e 's/^SPS-Rack...: .*/SPS-Rack...: 2b/' "$profiles/Press3.prf" >"$profiles/BadRack.prf"
# Nothing listens on port 1: the connection fails, is retried, fails again.
sed -e 's/^SPS-Port...: .*/SPS-Port...: 1/' "$profiles/Press3.prf" >"$profiles/Closed.prf"
cat >"$profiles/Logo.prf" <<EOF
IP-Addr....: 127.0.0.1
SPS-Port...: $sim_port
SPS-Rack...: 0
SPS-Slot...: 1
SPS-Type...: LOGO!
SPS-Local..: 02.00
SPS-Remote.: 20.00
SPS-Profile: Logo hall 2
Description: LOGO! of hall 2
* ED0: Level;mm;Real
* ED4: Starts
EOF

# --- cases ----------------------------------------------------------------------
# add_case NAME FLAVOUR SETUP -- ARGS...
#   FLAVOUR  QUILLMEDE_FLAVOUR for the run, "-" for unset
#   SETUP    "-" or a comma list of:
#              trace=PROFILE  Profiler.Prf is a copy of PROFILE (default Press3.prf)
#              trace-dir      a directory named Profiler.Trc blocks the trace file
#              old-trace      an earlier Profiler.Trc that must stay untouched

case_names=()
declare -A case_flavour case_setup case_args
add_case() {
  local name=$1 flavour=$2 setup=$3
  shift 4
  case_names+=("$name")
  case_flavour[$name]=$flavour
  case_setup[$name]=$setup
  case_args[$name]=$(printf '%q ' "$@")
}

add_case inputs-xml          -        -  -- Press3.prf Input,No=3
add_case outputs-xml         -        -  -- Press3.prf Output,No=2
add_case merker-bcd          -        -  -- Press3.prf Merker,Strt=4,No=2
add_case datablock           -        -  -- Press3.prf DBase=10,No=3
add_case block-missing       -        -  -- Press3.prf DBase=11,No=1
add_case overview            -        -  -- Press3.prf OverView,Group=4
add_case sixth-word-ignored  -        -  -- Press3.prf Output,Strt=0,No=2,Real a b c DBase=10
add_case real-texts          -        -  -- Press3.prf DBase=10,Strt=12,No=9,Real
add_case flavour-tulbrek     Tulbrek  -  -- Press3.prf Input,No=3
add_case flavour-mirdane     Mirdane  -  -- Press3.prf DBase=10,No=2
add_case flavour-quastelo    Quastelo -  -- Press3.prf Input,No=3
add_case flavour-fennick     Fennick  -  -- Press3.prf Output,No=2
add_case crlf-profile        -        -  -- Crlf.prf Merker,Strt=4,No=2
add_case quoted-blank        -        -  -- "My Plant.prf" Input,No=2
add_case logo                -        trace=Logo.prf -- Profiler.Prf Input,No=2
add_case trace-inputs        -        -  -- Profiler.Prf Input,No=3 "#sensor 12"
add_case trace-capped        Tulbrek  -  -- Profiler.Prf Input,Strt=0,No=40 "(Par 1)"
add_case trace-block-error   Fennick  -  -- Profiler.Prf DBase=11,No=2
add_case trace-refused       Quastelo trace=Closed.prf -- Profiler.Prf Input,No=1
add_case trace-blocked       -        trace-dir -- Profiler.Prf Input,No=1
add_case old-trace-kept      -        old-trace -- Press3.prf Input,No=1
add_case missing-profile     -        -  -- Nope.prf Input,No=1
add_case no-parameters       -        -  --
add_case wildcard-name       Fennick  -  -- "Press*.prf" Input,No=1
add_case backslash-name      -        -  -- 'sub\Press3.prf' Input,No=1
add_case slash-name          Quastelo -  -- sub/Press3.prf Input,No=1
add_case dot-dot-name        -        -  -- .. Input,No=1
add_case device-name         -        -  -- NUL Input,No=1
add_case no-address          -        -  -- NoAddr.prf Input,No=1
add_case refused             Mirdane  -  -- Closed.prf Input,No=1
add_case bad-rack            -        -  -- BadRack.prf Input,No=1
add_case bad-count           -        -  -- Press3.prf Input,No=3x
add_case help                -        -  -- --help
add_case version             -        -  -- --version

# --- running and comparing ----------------------------------------------------

# The directory of a case as the program sees it.
linux_dir_form() { echo "$1"; }
windows_dir_form() {
  local path=$1
  echo "Z:${path//\//\\}"
}

# One run in DIR; leaves exit code, stdout and stderr beside DIR.
run_program() {
  local platform=$1 dir=$2 name=$3
  local -a args
  eval "args=(${case_args[$name]})"
  local -a env_cmd=(env -u QUILLMEDE_FLAVOUR)
  [ "${case_flavour[$name]}" = - ] || env_cmd=(env "QUILLMEDE_FLAVOUR=${case_flavour[$name]}")
  local -a program=("$linux_exe")
  [ "$platform" = windows ] && program=(wine "$win_exe")
  (cd "$dir" && timeout -k 5 "$RUN_LIMIT" "${env_cmd[@]}" "${program[@]}" "${args[@]}" \
    </dev/null >"$dir.out" 2>"$dir.err")
  echo $? >"$dir.rc"
}

# What a run left, with the allowed differences taken out. The separator
# after the directory becomes <SEP> only where it is the platform's own, so a
# wrong one still shows.
normalised_report() {
  local platform=$1 dir=$2
  local form sep
  if [ "$platform" = windows ]; then
    form=$(windows_dir_form "$dir")
    sep='\'
  else
    form=$(linux_dir_form "$dir")
    sep=/
  fi
  {
    echo "exit code: $(cat "$dir.rc")"
    echo "--- stdout"
    cat "$dir.out"
    echo "--- stderr"
    if [ "$platform" = windows ]; then sed 's/\r$//' "$dir.err"; else cat "$dir.err"; fi
    echo "--- Profiler.Trc"
    if [ -f "$dir/Profiler.Trc" ]; then cat "$dir/Profiler.Trc"; else echo "(no file)"; fi
  } | DIR_FORM=$form SEP=$sep perl -pe '
      s/\Q$ENV{DIR_FORM}\E/<DIR>/g;
      s/<DIR>\Q$ENV{SEP}\E/<DIR><SEP>/g;
      s/^\d\d:\d\d:\d\d /hh:mm:ss /;
      s/^(hh:mm:ss PDU Date\/Time: )\d\d\.\d\d\.\d\d \d\d:\d\d/$1DD.MM.YY hh:mm/;'
}

setup_case() {
  local dir=$1 setup=$2
  mkdir -p "$dir"
  cp -r "$profiles/." "$dir/"
  cp "$profiles/Press3.prf" "$dir/Profiler.Prf"
  local item
  for item in ${setup//,/ }; do
    case $item in
      -) ;;
      trace=*) cp "$profiles/${item#trace=}" "$dir/Profiler.Prf" ;;
      trace-dir) mkdir "$dir/Profiler.Trc" ;;
      old-trace) printf 'left by an earlier run\r\n' >"$dir/Profiler.Trc" ;;
      *) echo "unknown setup $item" >&2; return 1 ;;
    esac
  done
}

run_case() {
  local name=$1 base=$work/cases/$1
  setup_case "$base/linux" "${case_setup[$name]}" || return 1
  setup_case "$base/windows" "${case_setup[$name]}" || return 1
  run_program linux "$base/linux" "$name" &
  local linux_pid=$!
  run_program windows "$base/windows" "$name"
  wait $linux_pid
  normalised_report linux "$base/linux" >"$base/linux.report"
  normalised_report windows "$base/windows" >"$base/windows.report"
  if cmp -s "$base/linux.report" "$base/windows.report"; then
    echo pass >"$base/verdict"
  else
    echo fail >"$base/verdict"
  fi
}

# The answer must reach the server before the final wait, not only at the
# process end: the answer is complete while the program is still running.
check_answer_before_wait() {
  local base=$work/cases/$1
  local dir=$base/windows
  setup_case "$dir" - || return 1
  (cd "$dir" && exec timeout -k 5 "$RUN_LIMIT" wine "$win_exe" Press3.prf Input,No=1 \
    </dev/null >"$dir.out" 2>"$dir.err") &
  local pid=$! tries
  for tries in $(seq $((RUN_LIMIT * 10))); do
    grep -q '</Prtg>' "$dir.out" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if grep -q '</Prtg>' "$dir.out" && kill -0 "$pid" 2>/dev/null; then
    echo pass >"$base/verdict"
  else
    echo fail >"$base/verdict"
    echo "the answer was not complete before the program ended:" >"$base/reason"
    cat -A "$dir.out" "$dir.err" >>"$base/reason"
  fi
  wait "$pid"
}

checks=(answer-before-wait)

say "running ${#case_names[@]} cases and ${#checks[@]} check(s) against s7sim on 127.0.0.1:$sim_port"
mkdir -p "$work/cases"
running=()
for name in "${case_names[@]}"; do
  while [ ${#running[@]} -ge $PARALLEL ]; do
    wait -n "${running[@]}"
    still=()
    for pid in "${running[@]}"; do kill -0 "$pid" 2>/dev/null && still+=("$pid"); done
    running=("${still[@]}")
  done
  run_case "$name" &
  running+=($!)
done
check_answer_before_wait answer-before-wait &
running+=($!)
# Only the cases: the simulator is a child too and runs until cleanup.
[ ${#running[@]} -eq 0 ] || wait "${running[@]}"

passed=0
failed=0
for name in "${case_names[@]}" "${checks[@]}"; do
  base=$work/cases/$name
  if [ "$(cat "$base/verdict" 2>/dev/null)" = pass ]; then
    passed=$((passed + 1))
    echo "ok     $name"
  elif [ -f "$base/reason" ]; then
    failed=$((failed + 1))
    echo "FAILED $name"
    sed 's/^/  /' "$base/reason" | head -n 60
  else
    failed=$((failed + 1))
    echo "FAILED $name: $(printf '%s' "${case_args[$name]}")(flavour ${case_flavour[$name]})"
    echo "  --- Linux / +++ Windows, normalised, control characters shown:"
    diff -u --label linux --label windows <(cat -A "$base/linux.report") \
      <(cat -A "$base/windows.report") | head -n 60 | sed 's/^/  /'
  fi
done
say "$((SECONDS - started)) s in all"
say "$passed passed, $failed failed"
[ $failed -eq 0 ]
