# Cross-building the Windows executable for 64-bit ARM (Windows 10 and 11 on
# ARM) with Zig's clang: mingw-w64's headers and C runtime, against the
# Universal C Runtime that is part of Windows 10 and later, and libc++ and
# libunwind linked in statically, so the .exe needs only the DLLs every
# Windows on ARM has. scripts/zig installs the pinned Zig under build/zig.
# Nothing here runs an ARM64 executable (Wine runs x86-64 ones only): the
# build proves that the code compiles and links for it, and
# packaging/check-windows-zip reads its headers.
set(CMAKE_SYSTEM_NAME Windows)
# What CMake reports on Windows on ARM itself.
set(CMAKE_SYSTEM_PROCESSOR ARM64)

# The libraries Zig builds for the target are chosen by the optimisation and
# stripping flags, which are therefore part of the compiler's command (see
# zig-linux.cmake): CMake's checks link with them too, and the libraries are
# built once. The executable carries no debug information: Zig's linker
# would write a PDB whose name and signature, and the libraries' DWARF left
# in the .exe, hold the build's paths, and the same sources in another
# folder would give other bytes. lld-link stamps the image with a hash of its
# contents, not the time (Zig passes it /Brepro), so the .exe is the same
# byte for byte wherever and whenever it is built.
# Zig also defines _WIN32_WINNT, from the target's oldest Windows (Windows 10,
# spelt 0x0a00), before the command's own definitions; cmake/windows.cmake
# defines it as 0x0A00, and clang warns of the other spelling. Zig's is
# dropped, so that windows.cmake's stands alone, as with mingw-w64.
set(target aarch64-windows-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/zig-tools.cmake)
wavetally_zig_tools(${target} ${target} "-target ${target} -O3 -s -U_WIN32_WINNT")

# The version resource and manifest (cmake/windows.cmake): Zig's own resource
# compiler, with the mingw-w64 headers Zig ships (winresrc.h), writes a .res
# file; LLVM's cvtres (Debian: llvm-19) makes that a COFF object, what
# windres writes, as the Makefile generators need: they link a target's
# objects from an archive (Platform/Windows-GNU), where the linker takes
# COFF objects only. Stamped with 0, not the time, like the .exe. Zig's
# resource compiler reads an argument that starts with a slash as an option,
# so the source, an absolute path, comes after "--".
find_program(WAVETALLY_CVTRES NAMES llvm-cvtres-19 llvm-cvtres)
if(NOT WAVETALLY_CVTRES)
  message(FATAL_ERROR "No llvm-cvtres-19 (Debian: llvm-19), which makes the version resource an object")
endif()
set(wavetally_rc ${wavetally_wrappers}/zig-rc)
file(CONFIGURE OUTPUT ${wavetally_rc}
     CONTENT "#!/bin/sh\nexec \"${WAVETALLY_ZIG}\" rc /:auto-includes gnu \"$@\"\n")
file(CHMOD ${wavetally_rc} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                       GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_RC_COMPILER ${wavetally_rc})
set(CMAKE_RC_COMPILE_OBJECT
    "<CMAKE_RC_COMPILER> <DEFINES> <INCLUDES> <FLAGS> /fo <OBJECT>.res -- <SOURCE>"
    "\"${WAVETALLY_CVTRES}\" /machine:arm64 /timestamp:0 /out:<OBJECT> <OBJECT>.res")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
