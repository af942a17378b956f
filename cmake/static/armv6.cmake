# A static Linux executable for 32-bit ARM with hardware floating point (musl)
# built for the ARM1176 of the first Raspberry Pi and the Pi Zero, ARMv6 with
# VFPv2: so one file runs on every Raspberry Pi, whatever its system.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(WAVETALLY_ZIG_TARGET arm-linux-musleabihf)
set(WAVETALLY_ZIG_CPU arm1176jzf_s)
set(WAVETALLY_QEMU qemu-arm-static)
# qemu's ARM1176: an instruction newer than ARMv6 faults there as on a Pi.
set(WAVETALLY_QEMU_CPU arm1176)
include(${CMAKE_CURRENT_LIST_DIR}/../zig-linux.cmake)
