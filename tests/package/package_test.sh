#!/usr/bin/env bash
# Builds the Debian package from a configured build directory, unpacks it into
# a throw-away root and checks that what an administrator gets works on its
# own: the layout, the dependencies, the manual pages, and a real scan by the
# unpacked quillmede against the unpacked simulator, with the unpacked example
# profile and data.
#
# Usage: package_test.sh <build dir>
# Exit 0 when all is well, 77 (skipped) without dpkg-deb or a bundled Snap7,
# 1 on a failure.
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: $0 <build dir>" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
if ! command -v dpkg-deb >/dev/null; then
  echo "package test: dpkg-deb is not available; skipped"
  exit 77
fi

# A build against the system's Snap7 packages no library and depends on the
# system's package instead; the layout checked here is that of the bundled one.
if [[ ! -f $build/libsnap7.so ]]; then
  echo "package test: the build uses the system's Snap7; skipped"
  exit 77
fi

work=$(mktemp -d /tmp/quillmede-package.XXXXXX)
# shellcheck source=../../tools/s7sim-lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/s7sim-lib.sh"
cleanup() {
  stop_s7sim
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The package, built as a user would, but into a directory of its own so that
# nothing in the build directory changes.
if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack did not build the package" >&2
  exit 1
fi
shopt -s nullglob
debs=("$work"/pkg/quillmede_*.deb)
if [[ ${#debs[@]} -ne 1 ]]; then
  echo "FAIL: expected one quillmede_*.deb, found ${#debs[@]}" >&2
  exit 1
fi
deb=${debs[0]}

[[ $(dpkg-deb -f "$deb" Package) == quillmede ]] || fail "package name"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 libgcc-s1; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done
# The bundled Snap7 travels inside the package and must not be asked for.
[[ $depends != *snap7* ]] || fail "Depends names snap7: $depends"

root="$work/root"
dpkg-deb -x "$deb" "$root"
for path in usr/lib/quillmede/quillmede usr/lib/quillmede/s7sim usr/lib/quillmede/libsnap7.so \
            usr/share/doc/quillmede/examples/demo.prf usr/share/doc/quillmede/examples/demo.sim \
            usr/share/doc/quillmede/examples/Press3.prf usr/share/doc/quillmede/copyright \
            usr/share/doc/quillmede/snap7-lgpl-3.0.txt; do
  [[ -f $root/$path ]] || fail "missing /$path"
done
for program in quillmede s7sim; do
  [[ -L $root/usr/bin/$program && -x $root/usr/bin/$program ]] || fail "/usr/bin/$program is no link to a program"
done
man_pages=("$root"/usr/share/man/man1/quillmede.1* "$root"/usr/share/man/man1/s7sim.1*)
[[ ${#man_pages[@]} -eq 2 ]] || fail "manual pages: found ${man_pages[*]:-none}"

# Nothing of the build tree may be needed: the run path is relative, and the
# loader finds the unpacked library beside the program.
if command -v readelf >/dev/null; then
  for program in quillmede s7sim; do
    runpath=$(readelf -d "$root/usr/lib/quillmede/$program" | grep -E 'R(UN)?PATH' || true)
    [[ $runpath == *'[$ORIGIN:$ORIGIN/../lib]'* ]] || fail "$program run path: $runpath"
  done
fi
snap7=$(ldd "$root/usr/lib/quillmede/quillmede" | grep 'libsnap7.so' || true)
[[ $snap7 == *"=> $root/usr/lib/quillmede/libsnap7.so"* ]] || fail "libsnap7.so resolves to: $snap7"

# The manual pages render without a warning.
if command -v man >/dev/null && command -v groff >/dev/null; then
  for page in "${man_pages[@]}"; do
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || true)
    [[ -z $warnings ]] || fail "$(basename "$page"): $warnings"
  done
fi

version=$("$root/usr/bin/quillmede" --version) || fail "--version exited with $?"
[[ $version == "Quillmede 3.2 (18.01.22)"$'\n'"Snap7 "* ]] || fail "--version printed: $version"

# A scan by the unpacked programs against the unpacked simulator.
examples="$root/usr/share/doc/quillmede/examples"
start_s7sim "$root/usr/bin/s7sim" "$examples/demo.sim" "$work" 60 || true
port=$sim_port
if [[ -z $port ]]; then
  cat "$work/s7sim.err" >&2
  echo "FAIL: the unpacked simulator did not start" >&2
  exit 1
fi

# A traced copy, so that the run does not end with its 2000 ms wait.
scan="$work/scan"
mkdir "$scan"
sed "s/^SPS-Port\.\.\.: .*/SPS-Port...: $port/" "$examples/demo.prf" >"$scan/Profiler.Prf"
echo "SPS-Profile: demo.prf" >>"$scan/Profiler.Prf"
status=0
answer=$(cd "$scan" && env -u LD_LIBRARY_PATH QUILLMEDE_FLAVOUR=Fennick \
         "$root/usr/bin/quillmede" Profiler.Prf Input,Strt=0,No=4 2>"$work/scan.err") || status=$?
expected=$(printf '%s\r\n' \
  "ConText.ED0__Oil_temperature 22.5, <ED0: Oil temperature (degC)>" \
  "ConText.ED4__Pieces 1234, <ED4: Pieces (pcs)>" \
  "ConText.ED8__Operating_hours 12345, <ED8: Operating hours (h)>" \
  "ConText.ED12__ -42, <ED12:  (DInt)>" \
  "# (SPS) Demo press on the simulated PLC: DWord-Values for Input" \
  "")
[[ $status -eq 0 ]] || fail "the scan exited with $status: $(cat "$work/scan.err")"
[[ $answer == "$expected" ]] || fail "the scan answered:"$'\n'"$answer"
grep -q "SPS Multiread Vars: OK" "$scan/Profiler.Trc" || fail "trace: $(cat "$scan/Profiler.Trc")"

if [[ $failures -ne 0 ]]; then
  echo "package test: $failures failure(s)" >&2
  exit 1
fi
echo "package test: $(basename "$deb") installs and scans"
