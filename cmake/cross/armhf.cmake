# Linux on 32-bit ARM with hardware floating point: ARMv7, as Debian's armhf
# is built (Raspberry Pi 2 and later), with Debian's g++-arm-linux-gnueabihf.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(WAVETALLY_CROSS_TRIPLE arm-linux-gnueabihf)
set(WAVETALLY_QEMU qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/../debian-cross.cmake)
