#include <windows.h>

#include <memory>
#include <new>

#include "server/task.hpp"

namespace wavetally::server::detail {

namespace {

struct Start {
  void* (*entry)(void*);
  void* arg;
};

DWORD WINAPI RunStart(void* param) {
  const Start start = *static_cast<Start*>(param);
  delete static_cast<Start*>(param);
  (void)start.entry(start.arg);
  return 0;
}

}  // namespace

// CreateThread rather than _beginthreadex: the C runtime is the system's
// DLL, which sets up and frees its per-thread data for any thread, and the
// error is the Win32 code that ErrnoText reads. The stack size is what the
// thread reserves; it commits pages as it grows, as on POSIX.
int StartDetachedThread(std::size_t stack_size, void* (*entry)(void*), void* arg) {
  auto start = std::unique_ptr<Start>(new (std::nothrow) Start{entry, arg});
  if (!start) return ERROR_NOT_ENOUGH_MEMORY;
  const DWORD flags = stack_size != 0 ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0;
  const HANDLE thread = ::CreateThread(nullptr, stack_size, RunStart, start.get(), flags, nullptr);
  if (thread == nullptr) return static_cast<int>(::GetLastError());
  (void)start.release();  // the thread owns it now
  ::CloseHandle(thread);  // detached: nobody waits for it
  return 0;
}

}  // namespace wavetally::server::detail
