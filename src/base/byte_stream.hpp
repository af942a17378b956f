// The byte-stream contract that the protocol layer works on. Connections
// implement it; tests implement it in memory.
#pragma once

#include <chrono>
#include <cstddef>
#include <span>
#include <string_view>
#include <utility>

#include "base/result.hpp"

namespace wavetally::base {

class ByteStream {
 public:
  virtual ~ByteStream() = default;

  // Reads between one byte and buf.size() bytes (buf is never empty), or
  // fails. A stream that has ended fails with EndOfStream().
  virtual Result<std::size_t> Read(std::span<char> buf) = 0;

  // Writes all of `data` as one write operation, or fails.
  virtual Result<void> Write(std::string_view data) = 0;

  // Writes what it can of `data` until `until`, waiting for room no longer:
  // the bytes written. A stream that never waits writes everything.
  virtual Result<std::size_t> WriteSome(std::string_view data,
                                        std::chrono::steady_clock::time_point until) {
    (void)until;  // nothing here ever waits
    if (auto written = Write(data); !written) return Fail(std::move(written).error());
    return data.size();
  }
};

}  // namespace wavetally::base
