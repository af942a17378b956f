// Length-prefixed frames and message I/O over a byte stream. Stateless: no
// read-ahead, so raw data that follows a frame stays in the stream.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/byte_stream.hpp"
#include "base/result.hpp"
#include "wire/protocol.hpp"

namespace wavetally::wire {

// The largest payload a frame may carry (the 4 header bytes not counted).
inline constexpr std::uint32_t MaxFrameSize = 1u << 20;

// "wire: frame larger than max allowed"; size errors wrap it and test true
// with base::Is(err, base::ErrorKind::FrameTooLarge).
base::Error ErrFrameTooLarge();

// Reads into `buf` until it is full: EndOfStream() if the stream ends before
// the first byte, UnexpectedEnd() if it ends part-way, other failures as is.
base::Result<void> ReadFull(base::ByteStream& stream, std::span<char> buf);

base::Result<void> WriteFrame(base::ByteStream& stream, std::string_view payload);
base::Result<std::string> ReadFrame(base::ByteStream& stream);
base::Result<void> WriteMessage(base::ByteStream& stream, const Message& msg);
base::Result<Message> ReadMessage(base::ByteStream& stream);
base::Result<void> WriteRawChunk(base::ByteStream& stream, std::string_view chunk);
// As much of `chunk` as the stream takes until `until`: the bytes written.
base::Result<std::size_t> WriteRawChunkUntil(base::ByteStream& stream, std::string_view chunk,
                                             std::chrono::steady_clock::time_point until);

}  // namespace wavetally::wire
