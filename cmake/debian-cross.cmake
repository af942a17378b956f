# Cross-building for Linux on another processor with Debian's cross
# compilers (package g++-<triple>, whose C library and headers sit under
# /usr/<triple>). Not used directly: each file of cmake/cross/ names its
# triple and processor, then includes this.
#   cmake -S . -B build/armhf -DCMAKE_TOOLCHAIN_FILE=cmake/cross/armhf.cmake
# {fmt} is compiled from its headers and GoogleTest from its source
# (dependencies.cmake); with Debian's qemu-user-static installed the tests
# run under qemu (cmake/qemu.cmake).
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${WAVETALLY_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${WAVETALLY_CROSS_TRIPLE}-g++)

# Libraries and headers of the target only.
set(CMAKE_FIND_ROOT_PATH /usr/${WAVETALLY_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# What runs the target's programs here: its qemu-user, with the target's
# dynamic loader and libraries taken from the cross compiler's folder.
set(WAVETALLY_QEMU_LD_PREFIX /usr/${WAVETALLY_CROSS_TRIPLE})
