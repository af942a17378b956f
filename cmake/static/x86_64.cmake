# A static Linux executable for x86-64 PCs and servers (musl).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(WAVETALLY_ZIG_TARGET x86_64-linux-musl)
set(WAVETALLY_ZIG_CPU baseline)
set(WAVETALLY_QEMU qemu-x86_64-static)
include(${CMAKE_CURRENT_LIST_DIR}/../zig-linux.cmake)
