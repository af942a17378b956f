# Linux on 32-bit MIPS, big-endian, with Debian's g++-mips-linux-gnu.
set(CMAKE_SYSTEM_PROCESSOR mips)
set(WAVETALLY_CROSS_TRIPLE mips-linux-gnu)
set(WAVETALLY_QEMU qemu-mips-static)
include(${CMAKE_CURRENT_LIST_DIR}/../debian-cross.cmake)
