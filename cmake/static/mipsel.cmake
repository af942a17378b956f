# A static Linux executable for 32-bit little-endian MIPS with software
# floating point (musl), as OpenWrt's routers on MIPS 24Kc and 1004Kc run it.
set(CMAKE_SYSTEM_PROCESSOR mipsel)
set(WAVETALLY_ZIG_TARGET mipsel-linux-musleabi)
set(WAVETALLY_ZIG_CPU mips32r2)
set(WAVETALLY_QEMU qemu-mipsel-static)
include(${CMAKE_CURRENT_LIST_DIR}/../zig-linux.cmake)
