// Where the client's progress lines go: standard output. Every line is
// formatted whole and handed over in one write, so lines of the phase and of
// its live-rate printer never mix within a line.
#pragma once

#include <fmt/format.h>

#include <functional>
#include <mutex>
#include <string_view>
#include <utility>

#include "base/error.hpp"

namespace wavetally::client {

class ProgressWriter {
 public:
  using Sink = std::function<void(std::string_view)>;

  void Write(std::string_view text);

  template <typename... Args>
  void Printf(fmt::format_string<Args...> format, Args&&... args) {
    Write(fmt::format(format, std::forward<Args>(args)...));
  }

  // Sends text to `sink` instead (tests); an empty sink restores standard
  // output. Returns the sink that was in place.
  Sink SetSink(Sink sink);

  // Called with the reason when standard output can no longer be written;
  // without a handler such failures are dropped.
  using FailureHandler = void (*)(const base::Error& err);
  void SetFailureHandler(FailureHandler handler);

 private:
  std::mutex mu_;  // only guards the swaps of sink and handler
  Sink sink_;
  FailureHandler on_failure_ = nullptr;
};

// The process-wide progress writer. Never destroyed: a live-rate printer may
// still be finishing when main returns.
ProgressWriter& progressOut();

}  // namespace wavetally::client
