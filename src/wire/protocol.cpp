/*
 * Builds the protocol's messages, one function per message type. Each starts from a message that
 * holds nothing but its type, then fills at most the one payload that belongs to it, so the other
 * payloads stay empty. Arguments are stored as given, without range checks.
 */
#include "wire/protocol.hpp"

#include <utility>

namespace wavetally::wire {

namespace {

Message OfType(std::string_view type) {
  Message msg;
  msg.Type = type;
  return msg;
}

}  // namespace

Message NewHello() {
  Message msg = OfType(TypeHello);
  msg.Hello = HelloPayload{std::string(AgentName), ProtocolVersion};
  return msg;
}

Message NewHelloAck() {
  Message msg = OfType(TypeHelloAck);
  msg.HelloAck = HelloAckPayload{std::string(AgentName), ProtocolVersion};
  return msg;
}

Message NewPing(std::int64_t seq, std::uint64_t ts_ns) {
  Message msg = OfType(TypePing);
  msg.Ping = PingPayload{seq, ts_ns};
  return msg;
}

Message NewPong(std::int64_t seq, std::uint64_t ts_ns) {
  Message msg = OfType(TypePong);
  msg.Pong = PongPayload{seq, ts_ns};
  return msg;
}

Message NewDownloadStream(std::int64_t duration_ms) {
  Message msg = OfType(TypeDownloadStream);
  msg.DownloadStream = DownloadStreamPayload{duration_ms};
  return msg;
}

Message NewUploadStream(std::int64_t duration_ms) {
  Message msg = OfType(TypeUploadStream);
  msg.UploadStream = UploadStreamPayload{duration_ms};
  return msg;
}

Message NewReady() {
  // The type is the whole message here: no payload is set.
  return OfType(TypeReady);
}

Message NewUploadDone(std::int64_t bytes_received, std::int64_t duration_ms) {
  Message msg = OfType(TypeUploadDone);
  // Payload fields are filled by position, and both are 64-bit integers: swapping them would still
  // compile.
  msg.UploadDone = UploadDonePayload{bytes_received, duration_ms};
  return msg;
}

Message NewBye() {
  return OfType(TypeBye);
}

Message NewError(std::string code, std::string message) {
  Message msg = OfType(TypeError);
  // Both strings were taken by value, so moving them on spares a second copy.
  msg.Error = ErrorPayload{std::move(code), std::move(message)};
  return msg;
}

}  // namespace wavetally::wire
