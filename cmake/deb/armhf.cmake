# The Debian package for 32-bit ARM with hardware floating point (Debian 12,
# Raspberry Pi OS): built for the ARM1176 (ARMv6, VFPv2) of the first Pi and
# the Pi Zero, which Raspberry Pi OS's armhf supports and Debian's own
# cross compiler (ARMv7 start-up code and libgcc) does not. glibc 2.34 or
# later linked dynamically, so names resolve through the system's nsswitch
# (mDNS's .local too); Zig's libc++ linked in, so libc6 is the only
# dependency.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(WAVETALLY_ZIG_TARGET arm-linux-gnueabihf.2.34)
set(WAVETALLY_ZIG_CPU arm1176jzf_s)
set(WAVETALLY_QEMU qemu-arm-static)
# Debian's armhf libraries are ARMv7, so under qemu the program runs on its
# default processor, not an ARM1176.
set(WAVETALLY_QEMU_LD_PREFIX /usr/arm-linux-gnueabihf)
# The host's strip knows no ARM; cpack strips with this one.
find_program(CMAKE_STRIP arm-linux-gnueabihf-strip REQUIRED)
# Debian's name of the processor: the package's Architecture.
set(WAVETALLY_DEB_ARCHITECTURE armhf)
include(${CMAKE_CURRENT_LIST_DIR}/../zig-linux.cmake)
