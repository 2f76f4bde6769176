#!/usr/bin/env bash
# Makes the Windows cross-compiler and Wine available for building and testing
# the Windows program. Installs them from Debian's packages when they are
# missing and this is root on a Debian machine.
#
# usage: tools/ensure-wine.sh [--compiler-only]
#   --compiler-only   only the cross-compiler (building needs no Wine)
#
# Exit codes: 0 ready; 77 not available and not installable here (a message
# starting "skipped: " on stdout says why). Tests map 77 to a skip.
set -uo pipefail

readonly COMPILER_PACKAGES=(g++-mingw-w64-x86-64-win32)
readonly WINE_PACKAGES=(wine wine64)
readonly SKIP=77
# apt may be busy with another install; wait for its lock, but not forever.
readonly LOCK_WAIT=300
readonly INSTALL_LIMIT=900

have_compiler() { command -v x86_64-w64-mingw32-g++-win32 >/dev/null 2>&1; }
have_wine() { command -v wine >/dev/null 2>&1 && [ -n "$(wine_loader)" ]; }

# The 64-bit loader; Debian's `wine` wrapper needs it to start a PE32+ program.
wine_loader() {
  local candidate
  for candidate in /usr/lib/wine/wine64 "$(command -v wine64 2>/dev/null)"; do
    if [ -n "$candidate" ] && [ -x "$candidate" ]; then
      echo "$candidate"
      return
    fi
  done
}

want_wine=1
case "${1:-}" in
  "") ;;
  --compiler-only) want_wine=0 ;;
  *) echo "usage: tools/ensure-wine.sh [--compiler-only]" >&2; exit 2 ;;
esac

ready() { have_compiler && { [ $want_wine -eq 0 ] || have_wine; }; }

missing=()
have_compiler || missing+=("${COMPILER_PACKAGES[@]}")
[ $want_wine -eq 0 ] || have_wine || missing+=("${WINE_PACKAGES[@]}")
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: ${missing[*]} not installed and not root (apt-get install --no-install-recommends ${missing[*]})"
  exit $SKIP
fi
if ! command -v apt-get >/dev/null 2>&1 || [ ! -r /etc/debian_version ]; then
  echo "skipped: ${missing[*]} not installed and this is not a Debian machine with apt-get"
  exit $SKIP
fi

echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt_opts=(-o "DPkg::Lock::Timeout=$LOCK_WAIT" -qq)
if ! timeout "$INSTALL_LIMIT" apt-get "${apt_opts[@]}" update >/dev/null \
   || ! timeout "$INSTALL_LIMIT" apt-get "${apt_opts[@]}" install -y --no-install-recommends \
        "${missing[@]}" >/dev/null; then
  echo "skipped: apt-get could not install ${missing[*]}"
  exit $SKIP
fi
if ! ready; then
  echo "skipped: ${missing[*]} installed, but x86_64-w64-mingw32-g++-win32 or wine is still missing"
  exit $SKIP
fi
exit 0
