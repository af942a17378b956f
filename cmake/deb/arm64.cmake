# The Debian package for 64-bit ARM (Debian 12, 64-bit Raspberry Pi OS), with
# Debian's cross compiler (cmake/cross/aarch64.cmake, the tree the qemu step
# builds, so most of it comes from ccache): glibc linked dynamically, so names
# resolve through the system's nsswitch (mDNS's .local too); libstdc++ and
# libgcc linked in, so libc6 is the only dependency. Its start-up code and
# libraries are plain ARMv8-A, which every 64-bit Pi and ARM board runs
# (armhf's are not ARMv6: cmake/deb/armhf.cmake). Hardened as Debian builds
# its packages: the compiler makes position-independent executables by
# default; relocations read-only once bound.
include(${CMAKE_CURRENT_LIST_DIR}/../cross/aarch64.cmake)
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-static-libstdc++ -static-libgcc -Wl,--as-needed -Wl,-z,relro -Wl,-z,now")
# The host's strip knows no ARM; cpack strips with this one.
find_program(CMAKE_STRIP aarch64-linux-gnu-strip REQUIRED)
# Debian's name of the processor: the package's Architecture.
set(WAVETALLY_DEB_ARCHITECTURE arm64)
