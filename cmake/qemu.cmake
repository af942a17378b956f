# Runs a Linux cross build's programs (the tests, and test discovery) under
# qemu-user, called explicitly: this machine registers no binfmt handler,
# and must not get one, as that belongs to the host's kernel. A toolchain
# file names the emulator (WAVETALLY_QEMU) and, for a dynamically linked
# target, the folder of its loader and libraries (WAVETALLY_QEMU_LD_PREFIX).
# Without that qemu installed (Debian: qemu-user-static) the build has
# nothing to run its tests with, and builds none.

find_program(WAVETALLY_QEMU_PROGRAM ${WAVETALLY_QEMU})
if(WAVETALLY_QEMU_PROGRAM)
  if(NOT DEFINED WAVETALLY_QEMU_LD_PREFIX)
    set(WAVETALLY_QEMU_LD_PREFIX "")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/qemu-run.sh.in ${PROJECT_BINARY_DIR}/qemu-run @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_BINARY_DIR}/qemu-run)

  # The executable as one command for the process tests of a native build,
  # which start it through this (see tests/support/process.hpp). A toolchain
  # file may name the processor qemu emulates (WAVETALLY_QEMU_CPU).
  if(NOT DEFINED WAVETALLY_QEMU_CPU)
    set(WAVETALLY_QEMU_CPU "")
  endif()
  set(WAVETALLY_QEMU_EXE ${PROJECT_BINARY_DIR}/wavetally)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/wavetally-qemu.sh.in
                 ${PROJECT_BINARY_DIR}/wavetally-qemu @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)

  # The tests that start this build's wavetally start it through qemu-run
  # too (tests/CMakeLists.txt).
  set(WAVETALLY_QEMU_RUN ${PROJECT_BINARY_DIR}/qemu-run)
endif()
