# What a Windows build needs besides its platform files: the Windows version
# it targets, {fmt} without its CMake package, GoogleTest from source, and
# Wine to run the tests on this machine.

# Windows 10 1703 or later: SIO_TCP_INFO and the TCP_KEEP* options exist
# there. The headers hide what a lower target lacks.
add_compile_definitions(_WIN32_WINNT=0x0A00 NTDDI_VERSION=0x0A000003 WIN32_LEAN_AND_MEAN NOMINMAX)

# GCC 12's std::atomic wait without a futex (so on Windows) can lose a
# wake-up: the notifier does not take the mutex its waiter sleeps under. The
# semaphore that a std::stop_callback's destructor waits on, when its callback
# runs on another thread, is built on it by default: a watcher ended as a
# cancel comes could then wait for ever. winpthreads' POSIX semaphore has no
# such race (GCC 13 mends the former).
add_compile_definitions(_GLIBCXX_USE_POSIX_SEMAPHORE=1)

# {fmt} header-only from Debian's libfmt-dev. Its CMake package would add
# /usr/include, whose glibc headers shadow mingw's, so the build gets a
# folder that holds only fmt/.
set(WAVETALLY_FMT_HEADERS /usr/include/fmt CACHE PATH "Where {fmt}'s headers are")
if(NOT EXISTS ${WAVETALLY_FMT_HEADERS}/format.h)
  message(FATAL_ERROR "No {fmt} headers in ${WAVETALLY_FMT_HEADERS} (Debian: libfmt-dev)")
endif()
file(COPY ${WAVETALLY_FMT_HEADERS} DESTINATION ${PROJECT_BINARY_DIR}/fmt_include)
add_library(wavetally_fmt INTERFACE)
target_include_directories(wavetally_fmt SYSTEM INTERFACE ${PROJECT_BINARY_DIR}/fmt_include)
target_compile_definitions(wavetally_fmt INTERFACE FMT_HEADER_ONLY=1)
add_library(fmt::fmt ALIAS wavetally_fmt)

# Wine runs what the build made: the test executables (ctest, and test
# discovery) through a wrapper that keeps Wine's prefix in the build folder.
set(WAVETALLY_WINE_PREFIX ${PROJECT_BINARY_DIR}/wine-prefix)
configure_file(${PROJECT_SOURCE_DIR}/cmake/wine-run.sh.in ${PROJECT_BINARY_DIR}/wine-run @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_BINARY_DIR}/wine-run)

# GoogleTest built from Debian's source package (libgtest-dev ships it).
function(wavetally_googletest_from_source)
  set(src /usr/src/googletest)
  if(NOT EXISTS ${src}/CMakeLists.txt)
    return()
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  # Its own CMake file names the targets GTest::gtest, GTest::gmock and so on.
  add_subdirectory(${src} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set(GTest_FOUND TRUE PARENT_SCOPE)
endfunction()

# The .exe as a command for the process tests of a Linux build, which start
# it through this (see tests/support/process.hpp).
set(WAVETALLY_WINE_RUN ${PROJECT_BINARY_DIR}/wine-run)
set(WAVETALLY_EXE_FOR_WINE ${PROJECT_BINARY_DIR}/wavetally.exe)
configure_file(${PROJECT_SOURCE_DIR}/cmake/wavetally-wine.sh.in ${PROJECT_BINARY_DIR}/wavetally-wine
               @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                      GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
