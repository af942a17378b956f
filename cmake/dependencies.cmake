# {fmt}, GoogleTest and Google Benchmark. A build for the machine it runs on
# takes the system's own (Debian's packages; on a Mac, Homebrew's). Debian's
# are built for Linux against libstdc++, so a cross build (Windows, macOS,
# Linux on other processors) or a Linux build against libc++ (the C++
# library of Xcode and FreeBSD) cannot link them: it compiles {fmt} from its
# headers and GoogleTest from its source, and goes without the benchmarks.

include(CheckCXXSymbolExists)
check_cxx_symbol_exists(_LIBCPP_VERSION version WAVETALLY_LIBCXX)

if(CMAKE_CROSSCOMPILING OR (CMAKE_SYSTEM_NAME STREQUAL "Linux" AND WAVETALLY_LIBCXX))
  set(WAVETALLY_SYSTEM_LIBRARIES OFF)
else()
  set(WAVETALLY_SYSTEM_LIBRARIES ON)
endif()

if(WAVETALLY_SYSTEM_LIBRARIES)
  find_package(fmt REQUIRED)
else()
  # From Debian's libfmt-dev. Its CMake package would add /usr/include, whose
  # glibc headers shadow the target system's, so the build gets a folder
  # that holds only fmt/.
  set(WAVETALLY_FMT_HEADERS /usr/include/fmt CACHE PATH "Where {fmt}'s headers are")
  if(NOT EXISTS ${WAVETALLY_FMT_HEADERS}/format.h)
    message(FATAL_ERROR "No {fmt} headers in ${WAVETALLY_FMT_HEADERS} (Debian: libfmt-dev)")
  endif()
  file(COPY ${WAVETALLY_FMT_HEADERS} DESTINATION ${PROJECT_BINARY_DIR}/fmt_include)
  # Its compiled part built once (cmake/fmt/format.cpp): header-only, every
  # file that formats would compile all of it again, doubling its time.
  add_library(wavetally_fmt STATIC ${PROJECT_SOURCE_DIR}/cmake/fmt/format.cpp)
  target_include_directories(wavetally_fmt SYSTEM PUBLIC ${PROJECT_BINARY_DIR}/fmt_include)
  add_library(fmt::fmt ALIAS wavetally_fmt)
endif()

# Sets GTest_FOUND when the tests can be built. Called where the tests are
# added, so the plain build works on a machine that only wants the executable.
function(wavetally_find_googletest)
  if(WAVETALLY_SYSTEM_LIBRARIES)
    find_package(GTest QUIET)
    set(GTest_FOUND ${GTest_FOUND} PARENT_SCOPE)
    return()
  endif()
  # A cross build with nothing to run its tests (macOS here) builds none.
  if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    return()
  endif()
  # Debian's libgtest-dev ships the source too.
  set(src /usr/src/googletest)
  if(NOT EXISTS ${src}/CMakeLists.txt)
    return()
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  # Its own CMake file names the targets GTest::gtest, GTest::gmock and so on.
  add_subdirectory(${src} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # GCC 12 warns falsely of overlapping copies in gtest's `"..." + string`
  # once inlined (GCC bug 105651: "accessing 2147483650 or more bytes at
  # offset -3", seen on the cross builds); the warning is about
  # GoogleTest's code, not ours.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(gtest PRIVATE -Wno-restrict)
  endif()
  set(GTest_FOUND TRUE PARENT_SCOPE)
endfunction()

function(wavetally_find_benchmark)
  if(WAVETALLY_SYSTEM_LIBRARIES)
    find_package(benchmark QUIET)
    set(benchmark_FOUND ${benchmark_FOUND} PARENT_SCOPE)
  endif()
endfunction()
