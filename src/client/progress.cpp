#include "client/progress.hpp"

#include "base/output.hpp"

namespace wavetally::client {

void ProgressWriter::Write(std::string_view text) {
  std::lock_guard lock(mu_);
  if (sink_) {
    sink_(text);
    return;
  }
  if (auto written = base::WriteFully(base::StdStream::Out, text); !written && on_failure_) {
    on_failure_(written.error());
  }
}

void ProgressWriter::SetFailureHandler(FailureHandler handler) {
  std::lock_guard lock(mu_);
  on_failure_ = handler;
}

ProgressWriter::Sink ProgressWriter::SetSink(Sink sink) {
  std::lock_guard lock(mu_);
  return std::exchange(sink_, std::move(sink));
}

ProgressWriter& progressOut() {
  static auto* const writer = new ProgressWriter();
  return *writer;
}

}  // namespace wavetally::client
