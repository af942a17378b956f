# Read by cpack before it builds the package of a cross build (cmake/deb/):
# the Depends field, read off the executable. It may need only libraries of
# libc6 (the C library, libm and the loader; C++'s library is linked in),
# and libc6 at least the newest GLIBC_ version among its versioned symbols,
# so the field follows the code instead of a number written here.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
if(NOT CPACK_WAVETALLY_READELF)
  message(FATAL_ERROR "No readelf to read the executable's dependencies with (Debian: binutils)")
endif()
execute_process(COMMAND ${CPACK_WAVETALLY_READELF} --wide --dynamic --version-info
                        ${CPACK_WAVETALLY_EXECUTABLE}
                OUTPUT_VARIABLE elf ERROR_VARIABLE error RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "readelf ${CPACK_WAVETALLY_EXECUTABLE}: ${error}")
endif()

string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" needed "${elf}")
if(NOT needed)
  message(FATAL_ERROR "${CPACK_WAVETALLY_EXECUTABLE} needs no shared library: no glibc executable")
endif()
foreach(entry IN LISTS needed)
  string(REGEX REPLACE ".*\\[(.*)\\]" "\\1" library "${entry}")
  if(NOT library MATCHES "^(libc\\.so\\.6|libm\\.so\\.6|ld-linux-[a-z0-9_-]+\\.so\\.[0-9]+)$")
    message(FATAL_ERROR "${CPACK_WAVETALLY_EXECUTABLE} needs ${library}, which libc6 does not hold")
  endif()
endforeach()

string(REGEX MATCHALL "Name: GLIBC_[0-9]+\\.[0-9]+(\\.[0-9]+)?" versions "${elf}")
set(glibc "")
foreach(entry IN LISTS versions)
  string(REPLACE "Name: GLIBC_" "" version "${entry}")
  if(version VERSION_GREATER glibc)
    set(glibc ${version})
  endif()
endforeach()
if(glibc STREQUAL "")
  message(FATAL_ERROR "${CPACK_WAVETALLY_EXECUTABLE} asks for no GLIBC_ symbol version")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${glibc})")
