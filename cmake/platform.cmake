# Platform files. Shared code calls interfaces (`random.hpp`); the system
# calls behind them live in files named for the platform they serve, and
# this picks one per interface, the first that exists of:
#   Linux    `random_linux.cpp` (a fast path, left out when WAVETALLY_PORTABLE
#            is on), then `random_posix.cpp`
#   macOS    `random_darwin.cpp`, then `random_posix.cpp`
#   FreeBSD  `random_freebsd.cpp`, then `random_posix.cpp`
#   other POSIX systems  `random_posix.cpp`
#   Windows  `random_windows.cpp`
# A `_darwin` or `_freebsd` file holds what that system documents beyond
# POSIX; `_posix` is the fallback any POSIX system compiles. Shared files
# hold no platform test at all.

option(WAVETALLY_PORTABLE
       "Build the POSIX fallbacks instead of the Linux fast paths (what other POSIX systems compile)"
       OFF)

if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT WAVETALLY_PORTABLE)
  set(WAVETALLY_LINUX_FAST_PATHS ON)
else()
  set(WAVETALLY_LINUX_FAST_PATHS OFF)
endif()

# The file suffixes tried for each interface, in order.
if(WIN32)
  set(WAVETALLY_PLATFORM_SUFFIXES windows)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Darwin")
  set(WAVETALLY_PLATFORM_SUFFIXES darwin posix)
elseif(CMAKE_SYSTEM_NAME STREQUAL "FreeBSD")
  set(WAVETALLY_PLATFORM_SUFFIXES freebsd posix)
elseif(WAVETALLY_LINUX_FAST_PATHS)
  set(WAVETALLY_PLATFORM_SUFFIXES linux posix)
else()
  set(WAVETALLY_PLATFORM_SUFFIXES posix)
endif()

# Adds to `target` the platform file of each interface named after it, from
# the current source folder.
function(wavetally_platform_sources target)
  foreach(name IN LISTS ARGN)
    set(chosen "")
    foreach(suffix IN LISTS WAVETALLY_PLATFORM_SUFFIXES)
      if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${name}_${suffix}.cpp)
        set(chosen ${name}_${suffix}.cpp)
        break()
      endif()
    endforeach()
    if(NOT chosen)
      message(FATAL_ERROR "No platform file for ${name} on ${CMAKE_SYSTEM_NAME}")
    endif()
    target_sources(${target} PRIVATE ${chosen})
  endforeach()
endfunction()

# A header whose content differs by platform (a type, not a function):
# `name_posix.hpp` or `name_windows.hpp` becomes `name.hpp` in the build
# tree's include folder.
function(wavetally_platform_header target dir name)
  if(UNIX)
    set(chosen ${name}_posix.hpp)
  else()
    set(chosen ${name}_windows.hpp)
  endif()
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/${chosen}
                 ${PROJECT_BINARY_DIR}/platform_include/${dir}/${name}.hpp COPYONLY)
  target_include_directories(${target} PUBLIC ${PROJECT_BINARY_DIR}/platform_include)
endfunction()

# The portable build also makes any use of a Linux-only name fail to
# compile: GCC defines _GNU_SOURCE, so they would otherwise slip through.
if(WAVETALLY_PORTABLE AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  add_compile_options(-include ${PROJECT_SOURCE_DIR}/cmake/poison_linux_only.hpp)
endif()
