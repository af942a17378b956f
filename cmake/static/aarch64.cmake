# A static Linux executable for 64-bit ARM (musl): Raspberry Pi 3 and later
# on a 64-bit system, ARM NAS boxes and servers.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(WAVETALLY_ZIG_TARGET aarch64-linux-musl)
set(WAVETALLY_ZIG_CPU baseline)
set(WAVETALLY_QEMU qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/../zig-linux.cmake)
