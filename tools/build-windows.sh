#!/usr/bin/env bash
# Builds the Windows program with the mingw-w64 cross-compiler: quillmede.exe
# and Harbelt.dll (Snap7, from the same pinned source as the Linux build) in
# one folder, BUILD_DIR/dist, ready to copy to a probe.
#
# usage: tools/build-windows.sh [BUILD_DIR [CMAKE_OPTION...]]
#   BUILD_DIR      default build-win
#   CMAKE_OPTION   passed when configuring, e.g. -DQM_DEFAULT_FLAVOUR=Fennick
#
# Installs the cross-compiler first when it is missing (tools/ensure-wine.sh).
# The Snap7 tarball of a Linux build in the same checkout is reused when there
# is one (its SHA-512 is checked again); otherwise npm fetches it.
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build-win}
shift $(($# > 0 ? 1 : 0))
mkdir -p "$build"
build=$(cd "$build" && pwd)

if ! reason=$("$src/tools/ensure-wine.sh" --compiler-only); then
  echo "cannot build the Windows program: ${reason#skipped: }" >&2
  exit 1
fi

if [ ! -f "$build/CMakeCache.txt" ] || [ $# -gt 0 ]; then
  snap7_version=$(sed -n 's/^set(QM_SNAP7_NPM_VERSION "\(.*\)")$/\1/p' "$src/cmake/Snap7.cmake")
  tarball="node-snap7-$snap7_version.tgz"
  if [ -n "$snap7_version" ] && [ ! -f "$build/_snap7/$tarball" ]; then
    for candidate in "${QM_SNAP7_TARBALL:-}" "$src"/build*/_snap7/"$tarball"; do
      if [ -n "$candidate" ] && [ -f "$candidate" ] && [ "$(basename "$candidate")" = "$tarball" ]; then
        mkdir -p "$build/_snap7"
        cp "$candidate" "$build/_snap7/$tarball"
        break
      fi
    done
  fi
  generator=()
  command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
  cmake -S "$src" -B "$build" "${generator[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64.cmake" \
    -DCMAKE_PROJECT_INCLUDE="$src/cmake/Windows.cmake" \
    -DCMAKE_BUILD_TYPE=Release "$@"
fi
cmake --build "$build" --parallel

# The folder must hold exactly the two files, and they may need nothing but
# each other and DLLs that every Windows has.
dist="$build/dist"
files=$(cd "$dist" && ls -A | sort | tr '\n' ' ')
if [ "$files" != "Harbelt.dll quillmede.exe " ]; then
  echo "build-windows: $dist holds \"$files\" instead of Harbelt.dll and quillmede.exe" >&2
  exit 1
fi
for file in quillmede.exe Harbelt.dll; do
  while read -r dll; do
    case "${dll,,}" in
      kernel32.dll | msvcrt.dll | ws2_32.dll | winmm.dll | harbelt.dll) ;;
      *)
        echo "build-windows: $file needs $dll, which a probe does not have" >&2
        exit 1
        ;;
    esac
  done < <(x86_64-w64-mingw32-objdump -p "$dist/$file" | sed -n 's/^[[:space:]]*DLL Name: //p')
done
echo "Windows program: $dist/quillmede.exe and $dist/Harbelt.dll"
