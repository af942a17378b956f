# The Debian package for 64-bit ARM (Debian 12, 64-bit Raspberry Pi OS):
# glibc 2.34 or later linked dynamically, so names resolve through the
# system's nsswitch (mDNS's .local too); Zig's libc++ linked in, so libc6 is
# the only dependency.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(WAVETALLY_ZIG_TARGET aarch64-linux-gnu.2.34)
set(WAVETALLY_ZIG_CPU baseline)
set(WAVETALLY_QEMU qemu-aarch64-static)
set(WAVETALLY_QEMU_LD_PREFIX /usr/aarch64-linux-gnu)
# The host's strip knows no ARM; cpack strips with this one.
find_program(CMAKE_STRIP aarch64-linux-gnu-strip REQUIRED)
# Debian's name of the processor: the package's Architecture.
set(WAVETALLY_DEB_ARCHITECTURE arm64)
include(${CMAKE_CURRENT_LIST_DIR}/../zig-linux.cmake)
