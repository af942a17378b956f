#include <pthread.h>

#include <cerrno>

#include "server/task.hpp"

namespace wavetally::server::detail {

int StartDetachedThread(std::size_t stack_size, void* (*entry)(void*), void* arg) {
  pthread_attr_t attr;
  if (const int err = pthread_attr_init(&attr); err != 0) return err;
  int err = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (err == 0 && stack_size != 0) err = pthread_attr_setstacksize(&attr, stack_size);
  pthread_t thread;
  if (err == 0) err = pthread_create(&thread, &attr, entry, arg);
  pthread_attr_destroy(&attr);
  return err;
}

}  // namespace wavetally::server::detail
