# Linux on 32-bit MIPS, little-endian, with Debian's g++-mipsel-linux-gnu.
set(CMAKE_SYSTEM_PROCESSOR mipsel)
set(WAVETALLY_CROSS_TRIPLE mipsel-linux-gnu)
set(WAVETALLY_QEMU qemu-mipsel-static)
include(${CMAKE_CURRENT_LIST_DIR}/../debian-cross.cmake)
