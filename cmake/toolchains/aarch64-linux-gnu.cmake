# Cross build for 64-bit ARM Linux with Debian's GNU cross compilers (g++-aarch64-linux-gnu). Test
# executables, including the listing that gtest_discover_tests takes at test time, run under qemu-user,
# which finds the target's loader and libraries in the cross sysroot.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(morva_cross_sysroot /usr/aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${morva_cross_sysroot})

# Libraries and packages come from the target's sysroot only; header-only libraries (xsimd) are found
# in the build machine's include folders as well, and programs are the build machine's own.
set(CMAKE_FIND_ROOT_PATH ${morva_cross_sysroot})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
