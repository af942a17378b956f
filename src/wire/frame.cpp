#include "wire/frame.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include "wire/codec.hpp"

namespace wavetally::wire {

using base::Error;
using base::Fail;
using base::Result;

namespace {

constexpr std::size_t kHeaderSize = 4;
// The first room for a payload: a control message fits in it whole.
constexpr std::size_t kFirstRoom = 1024;

Error TooLarge(std::string_view verb, std::uint64_t n) {
  Error cause = ErrFrameTooLarge();
  std::string text = fmt::format("{}: {} {} bytes, max is {}", cause, verb, n, MaxFrameSize);
  return Error(std::move(text), std::move(cause));
}

// Exactly `size` bytes, the old ones kept: a string's own growth may round
// the room up to twice what it had.
void GrowRoom(std::string& payload, std::size_t size) {
  std::string bigger(size, '\0');
  std::copy_n(payload.data(), payload.size(), bigger.data());
  payload.swap(bigger);
}

}  // namespace

Error ErrFrameTooLarge() {
  return Error(base::ErrorKind::FrameTooLarge, "wire: frame larger than max allowed");
}

Result<void> ReadFull(base::ByteStream& stream, std::span<char> buf) {
  std::size_t got = 0;
  while (got < buf.size()) {
    auto n = stream.Read(buf.subspan(got));
    if (!n) {
      if (base::Is(n.error(), base::ErrorKind::EndOfStream)) {
        return Fail(got == 0 ? base::EndOfStream() : base::UnexpectedEnd());
      }
      return Fail(std::move(n).error());
    }
    got += *n;
  }
  return {};
}

Result<void> WriteFrame(base::ByteStream& stream, std::string_view payload) {
  if (payload.size() > MaxFrameSize) return Fail(TooLarge("have", payload.size()));
  const auto n = static_cast<std::uint32_t>(payload.size());
  const char header[kHeaderSize] = {static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                                    static_cast<char>(n >> 8), static_cast<char>(n)};
  std::string frame;
  frame.reserve(kHeaderSize + payload.size());
  frame.append(header, kHeaderSize).append(payload);
  if (auto written = stream.Write(frame); !written) {
    return Fail(base::Wrap("wire: write frame", std::move(written).error()));
  }
  return {};
}

Result<std::string> ReadFrame(base::ByteStream& stream) {
  std::array<char, kHeaderSize> header;
  if (auto got = ReadFull(stream, header); !got) return Fail(std::move(got).error());
  const std::uint32_t n = (std::uint32_t{static_cast<unsigned char>(header[0])} << 24) |
                          (std::uint32_t{static_cast<unsigned char>(header[1])} << 16) |
                          (std::uint32_t{static_cast<unsigned char>(header[2])} << 8) |
                          std::uint32_t{static_cast<unsigned char>(header[3])};
  // Checked before allocating, whatever the peer declares.
  if (n > MaxFrameSize) return Fail(TooLarge("declared", n));
  std::string payload;
  // Room is taken as the payload arrives, never for what is only declared:
  // a peer that announces a large frame and sends little of it holds little.
  // Each step grows the room to four times what has arrived, so a whole
  // 1 MiB frame moves a few times and is held at most 1.25 times over while
  // it does (doubling would hold it 1.5 times over).
  std::size_t got = 0;
  while (got < n) {
    if (got == payload.size())
      GrowRoom(payload, std::min<std::size_t>(n, std::max(kFirstRoom, 4 * got)));
    auto read = stream.Read(std::span(payload).subspan(got));
    if (!read) {
      base::Error cause = std::move(read).error();
      if (got > 0 && base::Is(cause, base::ErrorKind::EndOfStream)) cause = base::UnexpectedEnd();
      return Fail(base::Wrap("wire: read frame payload", std::move(cause)));
    }
    got += *read;
  }
  return payload;
}

Result<void> WriteMessage(base::ByteStream& stream, const Message& msg) {
  auto encoded = Encode(msg);
  if (!encoded) return Fail(base::Wrap("wire: encode message", std::move(encoded).error()));
  return WriteFrame(stream, *encoded);
}

Result<Message> ReadMessage(base::ByteStream& stream) {
  auto payload = ReadFrame(stream);
  if (!payload) return Fail(std::move(payload).error());
  // The frame's buffer may become a long string of the message.
  return Decode(std::move(*payload));
}

Result<void> WriteRawChunk(base::ByteStream& stream, std::string_view chunk) {
  if (auto written = stream.Write(chunk); !written) {
    return Fail(base::Wrap("wire: write raw chunk", std::move(written).error()));
  }
  return {};
}

Result<std::size_t> WriteRawChunkUntil(base::ByteStream& stream, std::string_view chunk,
                                       std::chrono::steady_clock::time_point until) {
  auto written = stream.WriteSome(chunk, until);
  if (!written) return Fail(base::Wrap("wire: write raw chunk", std::move(written).error()));
  return written;
}

}  // namespace wavetally::wire
