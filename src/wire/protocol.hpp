// The protocol's vocabulary: message types, payload records, constructors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace wavetally::wire {

using MessageType = std::string;

inline constexpr std::string_view TypeHello = "hello";
inline constexpr std::string_view TypeHelloAck = "hello_ack";
inline constexpr std::string_view TypePing = "ping";
inline constexpr std::string_view TypePong = "pong";
inline constexpr std::string_view TypeDownloadStream = "download_stream";
inline constexpr std::string_view TypeUploadStream = "upload_stream";
inline constexpr std::string_view TypeReady = "ready";
inline constexpr std::string_view TypeUploadDone = "upload_done";
inline constexpr std::string_view TypeError = "error";
inline constexpr std::string_view TypeBye = "bye";

inline constexpr std::int64_t ProtocolVersion = 1;
inline constexpr std::string_view AgentName = "WaveTallyCLI/0.1";

struct HelloPayload {
  std::string Client;
  std::int64_t V = 0;
  bool operator==(const HelloPayload&) const = default;
};

struct HelloAckPayload {
  std::string Server;
  std::int64_t V = 0;
  bool operator==(const HelloAckPayload&) const = default;
};

struct PingPayload {
  std::int64_t Seq = 0;
  std::uint64_t TsNs = 0;  // client's wall clock at sending, Unix nanoseconds
  bool operator==(const PingPayload&) const = default;
};

struct PongPayload {
  std::int64_t Seq = 0;
  std::uint64_t TsNs = 0;
  bool operator==(const PongPayload&) const = default;
};

struct DownloadStreamPayload {
  std::int64_t DurationMs = 0;
  bool operator==(const DownloadStreamPayload&) const = default;
};

struct UploadStreamPayload {
  std::int64_t DurationMs = 0;
  bool operator==(const UploadStreamPayload&) const = default;
};

struct UploadDonePayload {
  std::int64_t BytesReceived = 0;
  std::int64_t DurationMs = 0;
  bool operator==(const UploadDonePayload&) const = default;
};

struct ErrorPayload {
  std::string Code;
  std::string Message;
  bool operator==(const ErrorPayload&) const = default;
};

// One protocol message: a type and at most the one payload of that type.
// The empty message (empty type, no payload) stands for "no message".
struct Message {
  MessageType Type;
  std::optional<HelloPayload> Hello;
  std::optional<HelloAckPayload> HelloAck;
  std::optional<PingPayload> Ping;
  std::optional<PongPayload> Pong;
  std::optional<DownloadStreamPayload> DownloadStream;
  std::optional<UploadStreamPayload> UploadStream;
  std::optional<UploadDonePayload> UploadDone;
  std::optional<ErrorPayload> Error;

  bool operator==(const Message&) const = default;

  // The message's JSON form (codec.cpp).
  base::Result<std::string> MarshalJSON() const;
  // Fills this message from JSON (codec.cpp). On failure Type may be set.
  base::Result<void> UnmarshalJSON(std::string_view data);
};

Message NewHello();
Message NewHelloAck();
Message NewPing(std::int64_t seq, std::uint64_t ts_ns);
Message NewPong(std::int64_t seq, std::uint64_t ts_ns);
Message NewDownloadStream(std::int64_t duration_ms);
Message NewUploadStream(std::int64_t duration_ms);
Message NewReady();
Message NewUploadDone(std::int64_t bytes_received, std::int64_t duration_ms);
Message NewBye();
Message NewError(std::string code, std::string message);

}  // namespace wavetally::wire
