# Toolchain for the Windows program: Debian's mingw-w64 cross-compiler for
# 64-bit Windows with the win32 thread model (package
# g++-mingw-w64-x86-64-win32). The win32 model needs no winpthread DLL, so
# with libgcc and libstdc++ linked statically the program and the Snap7 DLL
# are all a probe needs.
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DCMAKE_PROJECT_INCLUDE=cmake/Windows.cmake
# (tools/build-windows.sh does this.)

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QM_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QM_MINGW_TRIPLET}-gcc-win32)
set(CMAKE_CXX_COMPILER ${QM_MINGW_TRIPLET}-g++-win32)
set(CMAKE_RC_COMPILER ${QM_MINGW_TRIPLET}-windres)

# Headers and libraries come from the cross tree only, so the host's Snap7
# or GoogleTest can never be picked up; programs (npm) come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${QM_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
