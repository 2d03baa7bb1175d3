# SPDX-License-Identifier: MIT
# Builds for 32-bit x86 on a 64-bit Debian system, with Debian's cross
# compiler (g++-i686-linux-gnu) and the i386 libraries of multiarch
# (libarchive-dev:i386 ...); the programs run on the 64-bit system as they are.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
