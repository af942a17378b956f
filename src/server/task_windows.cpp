#include <pthread.h>
#include <windows.h>

#include <limits>

#include "server/task.hpp"

namespace wavetally::server::detail {

namespace {

// What the executable reserves for each thread's stack (its PE header).
std::size_t DefaultStackReserve() {
  const auto* image = reinterpret_cast<const char*>(::GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
  return nt->OptionalHeader.SizeOfStackReserve;
}

}  // namespace

// A winpthreads thread, not a bare CreateThread one: winpthreads ends a
// thread it did not start from the loader's thread-detach callback, under
// the loader lock, and takes its own lock there, while a thread of its own
// that ends at the same moment holds that lock and waits for the loader
// lock (a thread_local destructor unpins its module): both hang.
//
// winpthreads gives the size to _beginthreadex as the stack's commit, not
// its reservation. A thread's stack grows on demand inside the
// executable's reservation, which costs address space only, so a size
// within it is left to that, and only a larger one is committed whole.
int StartDetachedThread(std::size_t stack_size, void* (*entry)(void*), void* arg) {
  // _beginthreadex takes 32 bits: no thread can be given more.
  if (stack_size > std::numeric_limits<unsigned>::max()) return ERROR_NOT_ENOUGH_MEMORY;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return ERROR_NOT_ENOUGH_MEMORY;
  (void)pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (stack_size > DefaultStackReserve()) (void)pthread_attr_setstacksize(&attr, stack_size);
  ::SetLastError(ERROR_SUCCESS);
  pthread_t thread;
  const int err = pthread_create(&thread, &attr, entry, arg);
  pthread_attr_destroy(&attr);
  if (err == 0) return 0;
  // winpthreads says EAGAIN whatever failed; the system's code says what.
  const DWORD cause = ::GetLastError();
  return static_cast<int>(cause != ERROR_SUCCESS ? cause : ERROR_NOT_ENOUGH_MEMORY);
}

}  // namespace wavetally::server::detail
