# Cross-building the macOS executable on Linux with Zig's clang: clang 19,
# libc++ 19 (linked in statically), the macOS SDK's headers and stubs of its
# system libraries. scripts/zig installs the pinned Zig under build/zig.
# Nothing here can run the result: the build proves that the code compiles
# and links against Apple's headers, not that it works on a Mac.
set(CMAKE_SYSTEM_NAME Darwin)

set(WAVETALLY_MACOS_ARCH aarch64 CACHE STRING "The Mac's processor: aarch64 or x86_64")
# macOS 11 is the first with Apple silicon. Zig switches Apple's availability
# annotations off, so nothing checks that an API called exists that far
# back; the system calls used are all far older (TCP_CONNECTION_INFO: 10.11).
set(WAVETALLY_MACOS_MIN 11.0 CACHE STRING "The oldest macOS the executable runs on")
if(WAVETALLY_MACOS_ARCH STREQUAL "aarch64")
  set(CMAKE_SYSTEM_PROCESSOR arm64)
elseif(WAVETALLY_MACOS_ARCH STREQUAL "x86_64")
  set(CMAKE_SYSTEM_PROCESSOR x86_64)
else()
  message(FATAL_ERROR "WAVETALLY_MACOS_ARCH is aarch64 or x86_64, not ${WAVETALLY_MACOS_ARCH}")
endif()

set(target ${WAVETALLY_MACOS_ARCH}-macos.${WAVETALLY_MACOS_MIN})
include(${CMAKE_CURRENT_LIST_DIR}/zig-tools.cmake)
wavetally_zig_tools(${target} ${target} "-target ${target}")

# The target triple carries the version; CMake's own flags for it would repeat it.
set(CMAKE_OSX_DEPLOYMENT_TARGET "" CACHE STRING "" FORCE)
set(CMAKE_OSX_SYSROOT "" CACHE PATH "" FORCE)
set(CMAKE_OSX_ARCHITECTURES "" CACHE STRING "" FORCE)

# No debug map in the executable. Zig's linker writes one from the objects'
# debug information (the absolute paths of the sources, the build folder and
# Zig's cache) and derives LC_UUID from a hash of the whole file, so two
# clones in two folders would link two UUIDs, and two code signatures, that
# no later strip takes out. The map points at object files on this machine
# that a debugger on a Mac would not have; the symbol table stays.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-S")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
