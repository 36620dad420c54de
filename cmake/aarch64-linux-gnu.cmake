# Cross-compiling for 64-bit Arm Linux with Debian's g++-aarch64-linux-gnu,
# a test configuration that proves the code on a second processor:
#
#   cmake --workflow --preset aarch64
#
# The built programs run under qemu-user (qemu-aarch64), which loads them
# with the target's C and C++ libraries from /usr/aarch64-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(XELO_AARCH64_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${XELO_AARCH64_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${XELO_AARCH64_TRIPLET}-g++)
# aarch64 compilers fuse a multiplication and an addition into one
# instruction unless told not to; every target here keeps the two roundings.
set(CMAKE_C_FLAGS_INIT -ffp-contract=off)
set(CMAKE_CXX_FLAGS_INIT -ffp-contract=off)

# Libraries, headers and packages from the target's root only; programs
# (tools run during the build) from the build machine.
set(XELO_AARCH64_ROOT /usr/${XELO_AARCH64_TRIPLET})
list(APPEND CMAKE_FIND_ROOT_PATH ${XELO_AARCH64_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(XELO_QEMU_AARCH64 qemu-aarch64 NO_CMAKE_FIND_ROOT_PATH
             DOC "qemu-user's loader for aarch64 programs")
if(XELO_QEMU_AARCH64 AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${XELO_QEMU_AARCH64} -L
                                    ${XELO_AARCH64_ROOT})
endif()
