# Linux on 64-bit ARM (arm64), with Debian's g++-aarch64-linux-gnu.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(WAVETALLY_CROSS_TRIPLE aarch64-linux-gnu)
set(WAVETALLY_QEMU qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/../debian-cross.cmake)
