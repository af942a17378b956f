# Cross-building the Windows executable on Debian with mingw-w64 (package
# g++-mingw-w64-x86-64-posix: the "posix" thread model, which std::thread
# needs). The result is a static wavetally.exe that needs only the DLLs every
# Windows system has.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)

# Libraries and headers of the target only: never the host's /usr/include,
# whose glibc headers would shadow mingw's.
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libstdc++, libgcc and winpthreads linked in, so the .exe carries no
# compiler DLLs. The linker would stamp the image with the time it links
# (and its checksum with that): without the stamp, the same sources give
# the same .exe byte for byte, wherever and whenever they are built.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp")
