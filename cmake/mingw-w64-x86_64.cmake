# Cross-compiling for 64-bit Windows with MinGW-w64 (Debian:
# g++-mingw-w64-x86-64-posix, the variant with C++11 threads):
#
#   cmake --workflow --preset windows
#
# The built programs run under Wine's 64-bit loader, wine64, which
# cmake/XeloWine.cmake sets up as the cross-compiling emulator.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(XELO_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${XELO_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${XELO_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${XELO_MINGW_TRIPLET}-windres)

# Libraries, headers and packages come from the MinGW-w64 sysroot (and from
# any root the caller adds to CMAKE_FIND_ROOT_PATH, such as an install of
# this library) only, never from the build machine's /usr/include or
# /usr/lib; programs (tools run during the build) from the build machine.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${XELO_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
