# What a Windows build needs besides its platform files and its libraries
# (dependencies.cmake): the Windows version it targets, and Wine to run the
# tests on this machine.

# Windows 10 1703 or later: SIO_TCP_INFO and the TCP_KEEP* options exist
# there. The headers hide what a lower target lacks.
add_compile_definitions(_WIN32_WINNT=0x0A00 NTDDI_VERSION=0x0A000003 WIN32_LEAN_AND_MEAN NOMINMAX)

# Wine runs what the build made: the test executables (ctest, and test
# discovery) through a wrapper that keeps Wine's prefix in the build folder.
# Wine runs x86-64 executables only: an ARM64 build (zig-windows.cmake) has
# no emulator, and so no tests (dependencies.cmake), only the executable.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
  set(WAVETALLY_WINE_PREFIX ${PROJECT_BINARY_DIR}/wine-prefix)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/wine-run.sh.in ${PROJECT_BINARY_DIR}/wine-run @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_BINARY_DIR}/wine-run)

  # The .exe as a command for the process tests of a Linux build, which start
  # it through this (see tests/support/process.hpp).
  set(WAVETALLY_WINE_RUN ${PROJECT_BINARY_DIR}/wine-run)
  set(WAVETALLY_EXE_FOR_WINE ${PROJECT_BINARY_DIR}/wavetally.exe)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/wavetally-wine.sh.in ${PROJECT_BINARY_DIR}/wavetally-wine
                 @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                        GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()

# The executable's version resource and manifest (src/cli/wavetally.rc.in):
# the resource compiler the toolchain file names (windres, or Zig's).
enable_language(RC)
