# A static Linux executable for 32-bit little-endian MIPS with software
# floating point (musl), as OpenWrt's routers on MIPS 24Kc and 1004Kc run it.
set(CMAKE_SYSTEM_PROCESSOR mipsel)
set(WAVETALLY_ZIG_TARGET mipsel-linux-musleabi)
set(WAVETALLY_ZIG_CPU mips32r2)
set(WAVETALLY_QEMU qemu-mipsel-static)
# qemu's 24Kc, the core OpenWrt's mips*_24kc builds are for: MIPS32r2 without
# a floating-point unit, so a hard-float instruction faults there.
set(WAVETALLY_QEMU_CPU 24Kc)
include(${CMAKE_CURRENT_LIST_DIR}/../zig-linux.cmake)
