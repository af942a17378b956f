# What the target's C library and processor need so that the same code is
# right on every Linux people test from, 32-bit and big-endian ones included.

include(CheckCXXSourceCompiles)

# 32-bit glibc keeps a 32-bit time_t unless asked (glibc 2.34 and later
# honour the request; 64-bit glibc and musl have a 64-bit one anyway, and
# ignore it). Its file offsets must then be 64-bit too.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  add_compile_definitions(_TIME_BITS=64 _FILE_OFFSET_BITS=64)
endif()

# 64-bit atomics are library calls on some 32-bit processors (MIPS, armel,
# PowerPC), which GCC's libatomic provides. Whether a target needs it is
# asked of the compiler, not read off a list of processors.
set(wavetally_atomic_probe "
#include <atomic>
#include <cstdint>
std::atomic<std::int64_t> a{0};
std::atomic<std::uint64_t> b{0};
int main() { a.fetch_add(1); b.store(2); return static_cast<int>(a.load() + b.exchange(3)); }
")
add_library(wavetally_atomic INTERFACE)
check_cxx_source_compiles("${wavetally_atomic_probe}" WAVETALLY_ATOMIC64_BUILTIN)
if(NOT WAVETALLY_ATOMIC64_BUILTIN)
  set(CMAKE_REQUIRED_LIBRARIES atomic)
  check_cxx_source_compiles("${wavetally_atomic_probe}" WAVETALLY_ATOMIC64_WITH_LIBATOMIC)
  unset(CMAKE_REQUIRED_LIBRARIES)
  if(NOT WAVETALLY_ATOMIC64_WITH_LIBATOMIC)
    message(FATAL_ERROR "64-bit atomics link neither by themselves nor with libatomic")
  endif()
  target_link_libraries(wavetally_atomic INTERFACE atomic)
endif()
