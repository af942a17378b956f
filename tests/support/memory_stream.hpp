// In-memory byte streams for protocol tests: they can deliver a limited
// number of bytes per read, end early, or fail on demand.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/byte_stream.hpp"

namespace wavetally::testing {

class MemoryStream : public base::ByteStream {
 public:
  explicit MemoryStream(std::string input = {}) : input_(std::move(input)) {}

  // Deliver at most this many bytes per read (1 makes every read a single byte).
  void set_max_read(std::size_t n) { max_read_ = n; }
  // Fail reads with `err` once the input is used up, instead of ending.
  void fail_reads_at_end(base::Error err) { read_error_ = std::move(err); }
  // Fail every write with `err`.
  void fail_writes(base::Error err) { write_error_ = std::move(err); }

  base::Result<std::size_t> Read(std::span<char> buf) override {
    ++reads_;
    if (pos_ == input_.size()) {
      if (read_error_) return base::Fail(*read_error_);
      return base::Fail(base::EndOfStream());
    }
    const std::size_t n = std::min({buf.size(), max_read_, input_.size() - pos_});
    std::copy_n(input_.data() + pos_, n, buf.data());
    pos_ += n;
    return n;
  }

  base::Result<void> Write(std::string_view data) override {
    if (write_error_) return base::Fail(*write_error_);
    writes_.emplace_back(data);
    return {};
  }

  // What is still unread.
  std::string rest() const { return input_.substr(pos_); }
  std::size_t reads() const { return reads_; }
  // Every write call's bytes, one entry per call.
  const std::vector<std::string>& writes() const { return writes_; }
  std::string written() const {
    std::string all;
    for (const auto& w : writes_)
      all += w;
    return all;
  }

 private:
  std::string input_;
  std::size_t pos_ = 0;
  std::size_t max_read_ = static_cast<std::size_t>(-1);
  std::size_t reads_ = 0;
  std::optional<base::Error> read_error_;
  std::optional<base::Error> write_error_;
  std::vector<std::string> writes_;
};

}  // namespace wavetally::testing
