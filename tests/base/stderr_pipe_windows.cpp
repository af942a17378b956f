#include <windows.h>

#include <algorithm>

#include "stderr_pipe.hpp"

namespace wavetally::testing {

namespace {

HANDLE AsHandle(std::intptr_t h) {
  return reinterpret_cast<HANDLE>(h);
}

std::intptr_t FromHandle(HANDLE h) {
  return reinterpret_cast<std::intptr_t>(h);
}

}  // namespace

// The program writes to the process's standard error handle, so that is
// what is swapped; the C runtime's descriptor 2 is left alone.
StderrPipe::StderrPipe() {
  HANDLE r = nullptr;
  HANDLE w = nullptr;
  if (!::CreatePipe(&r, &w, nullptr, 0)) return;
  const HANDLE saved = ::GetStdHandle(STD_ERROR_HANDLE);
  if (!::SetStdHandle(STD_ERROR_HANDLE, w)) {
    ::CloseHandle(r);
    ::CloseHandle(w);
    return;
  }
  read_end_ = FromHandle(r);
  write_end_ = FromHandle(w);
  saved_ = FromHandle(saved);
  ok_ = true;
}

StderrPipe::~StderrPipe() {
  Restore();
  if (ok_) ::CloseHandle(AsHandle(read_end_));
}

std::size_t StderrPipe::Read(char* buf, std::size_t size) {
  DWORD got = 0;
  const auto want = static_cast<DWORD>(std::min<std::size_t>(size, 1 << 20));
  if (!::ReadFile(AsHandle(read_end_), buf, want, &got, nullptr)) return 0;
  return got;
}

void StderrPipe::Restore() {
  if (!ok_ || restored_) return;
  restored_ = true;
  ::SetStdHandle(STD_ERROR_HANDLE, AsHandle(saved_));
  ::CloseHandle(AsHandle(write_end_));
}

}  // namespace wavetally::testing
