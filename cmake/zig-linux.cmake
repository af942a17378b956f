# Cross-building for Linux with Zig's clang (scripts/zig installs the pinned
# Zig under build/zig). Zig brings each target's C library (musl, or stubs of
# glibc at a chosen version) and builds libc++ for it, linked in statically.
# Not used directly: each file of cmake/static/ sets
#   WAVETALLY_ZIG_TARGET  Zig's target triple: arm-linux-musleabihf, or
#                         aarch64-linux-gnu.2.31 for glibc 2.31 and later
#   WAVETALLY_ZIG_CPU     the processor model (-mcpu), or empty for the
#                         target's baseline
#   WAVETALLY_QEMU        the qemu-user that runs the result here
# and then includes this. A musl target gives a fully static executable that
# needs no file of the system at run time.
set(CMAKE_SYSTEM_NAME Linux)

# Zig builds the target's C and C++ libraries when it first links for that
# target, once for each optimisation, stripping and kind of linking.
# CMake links at configure time too (the compiler's identification, the
# checks), with flags of its own; the flags that choose those libraries are
# therefore part of the compiler's command, so they are built once, not
# twice (minutes each on two processors). The executables are optimised
# and stripped: these are the files people copy onto small machines.
set(flags "-target ${WAVETALLY_ZIG_TARGET} -O3 -s")
set(name ${WAVETALLY_ZIG_TARGET})
if(WAVETALLY_ZIG_CPU)
  string(APPEND flags " -mcpu=${WAVETALLY_ZIG_CPU}")
  string(APPEND name "-${WAVETALLY_ZIG_CPU}")
endif()
if(NOT WAVETALLY_ZIG_TARGET MATCHES "-musl")
  # Against the system's glibc, hardened as Debian builds its packages: a
  # position-independent executable, relocations read-only once bound.
  string(APPEND flags " -fPIE -pie")
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-z,relro -Wl,-z,now")
else()
  string(APPEND flags " -static")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/zig-tools.cmake)
wavetally_zig_tools(${WAVETALLY_ZIG_TARGET} ${name} "${flags}")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
