# A static Linux executable for 32-bit big-endian MIPS with software floating
# point (musl), as OpenWrt's routers on MIPS 24Kc and 74Kc run it.
set(CMAKE_SYSTEM_PROCESSOR mips)
set(WAVETALLY_ZIG_TARGET mips-linux-musleabi)
set(WAVETALLY_ZIG_CPU mips32r2)
set(WAVETALLY_QEMU qemu-mips-static)
include(${CMAKE_CURRENT_LIST_DIR}/../zig-linux.cmake)
