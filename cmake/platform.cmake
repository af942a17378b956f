# Platform files. Shared code calls interfaces (`random.hpp`); the system
# calls behind them live in files named for the platform they serve, and
# this picks one per interface: `random_linux.cpp` (a Linux fast path, left
# out when WAVETALLY_PORTABLE is on), else `random_posix.cpp` (any POSIX
# system, Linux included when it has no fast path), else
# `random_windows.cpp`. Shared files hold no platform test at all.

option(WAVETALLY_PORTABLE
       "Build the POSIX fallbacks instead of the Linux fast paths (what macOS or a BSD compiles)" OFF)

if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT WAVETALLY_PORTABLE)
  set(WAVETALLY_LINUX_FAST_PATHS ON)
else()
  set(WAVETALLY_LINUX_FAST_PATHS OFF)
endif()

# Adds to `target` the platform file of each interface named after it, from
# the current source folder.
function(wavetally_platform_sources target)
  foreach(name IN LISTS ARGN)
    set(base ${CMAKE_CURRENT_SOURCE_DIR}/${name})
    if(WAVETALLY_LINUX_FAST_PATHS AND EXISTS ${base}_linux.cpp)
      target_sources(${target} PRIVATE ${name}_linux.cpp)
    elseif(UNIX AND EXISTS ${base}_posix.cpp)
      target_sources(${target} PRIVATE ${name}_posix.cpp)
    elseif(WIN32 AND EXISTS ${base}_windows.cpp)
      target_sources(${target} PRIVATE ${name}_windows.cpp)
    else()
      message(FATAL_ERROR "No platform file for ${name} on ${CMAKE_SYSTEM_NAME}")
    endif()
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
