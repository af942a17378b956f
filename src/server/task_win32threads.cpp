#include <process.h>
#include <windows.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <new>

#include "server/task.hpp"

namespace wavetally::server::detail {

namespace {

struct Start {
  void* (*entry)(void*);
  void* arg;
};

unsigned __stdcall RunStart(void* param) {
  const Start start = *static_cast<Start*>(param);
  delete static_cast<Start*>(param);
  (void)start.entry(start.arg);
  return 0;
}

}  // namespace

// For a C++ library whose threads are the system's own (libc++), so no
// winpthreads is in the process to start them through. _beginthreadex, as
// Microsoft asks of a thread that calls the C runtime; the size is the
// stack's reservation, which it commits as it grows, as on POSIX.
int StartDetachedThread(std::size_t stack_size, void* (*entry)(void*), void* arg) {
  // _beginthreadex takes 32 bits: no thread can be given more.
  if (stack_size > std::numeric_limits<unsigned>::max()) return ERROR_NOT_ENOUGH_MEMORY;
  auto start = std::unique_ptr<Start>(new (std::nothrow) Start{entry, arg});
  if (!start) return ERROR_NOT_ENOUGH_MEMORY;
  _doserrno = ERROR_SUCCESS;
  const auto thread = ::_beginthreadex(nullptr, static_cast<unsigned>(stack_size), RunStart,
                                       start.get(), STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == 0) {
    // The system's code, which ErrnoText reads; errno's would be a C one.
    const auto cause = static_cast<DWORD>(_doserrno);
    return static_cast<int>(cause != ERROR_SUCCESS ? cause : ERROR_NOT_ENOUGH_MEMORY);
  }
  (void)start.release();                            // the thread owns it now
  ::CloseHandle(reinterpret_cast<HANDLE>(thread));  // detached: nobody waits for it
  return 0;
}

}  // namespace wavetally::server::detail
