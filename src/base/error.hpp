// Error values with a cause chain. Every layer wraps the error it received
// with a short prefix naming the failed step; callers look through all the
// wrapping with Is() to recognise end-of-stream, time-outs and the like.
#pragma once

#include <fmt/format.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace wavetally::base {

// What an error is, as far as callers need to tell. The kind belongs to the
// innermost error; wrapping keeps it reachable.
enum class ErrorKind {
  Other,
  EndOfStream,     // the stream ended before a read delivered anything ("EOF")
  UnexpectedEnd,   // a read-exactly got only part of its bytes ("unexpected EOF")
  FrameTooLarge,   // a frame length above the protocol's limit
  Timeout,         // a deadline passed ("i/o timeout")
  Closed,          // the connection was closed or aborted locally
  ListenerClosed,  // accept on a closed listener
  Canceled,        // the run's context was cancelled ("context canceled")
  NestingTooDeep,  // JSON nested deeper than the reader accepts
  Reset,           // the peer reset the connection (ECONNRESET)
  BrokenPipe,      // a send after the connection had ended (EPIPE)
};

class [[nodiscard]] Error {
 public:
  // A leaf error of the given kind.
  Error(ErrorKind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  // An error whose full text is given and which keeps `cause` reachable.
  Error(std::string text, Error cause)
      : kind_(ErrorKind::Other),
        text_(std::move(text)),
        cause_(std::make_shared<const Error>(std::move(cause))) {}

  const std::string& text() const { return text_; }
  // The kind of this link of the chain; Is() searches the whole chain.
  ErrorKind kind() const { return kind_; }
  // The wrapped error, or nullptr for a leaf.
  const Error* cause() const { return cause_.get(); }

 private:
  ErrorKind kind_;
  std::string text_;
  std::shared_ptr<const Error> cause_;
};

// A plain error with no particular kind.
inline Error MakeError(std::string text) {
  return Error(ErrorKind::Other, std::move(text));
}

// "prefix: cause", with the cause kept reachable (the usual wrapping).
Error Wrap(std::string_view prefix, Error cause);

// Wrap with a formatted prefix: Wrapf(err, "read pong {}", i).
template <typename... Args>
Error Wrapf(Error cause, fmt::format_string<Args...> prefix, Args&&... args) {
  return Wrap(fmt::format(prefix, std::forward<Args>(args)...), std::move(cause));
}

// True when this error or any error it wraps has the given kind.
bool Is(const Error& err, ErrorKind kind);

// The shared end-of-stream conditions, texts as readers expect them.
Error EndOfStream();
Error UnexpectedEnd();

}  // namespace wavetally::base

template <>
struct fmt::formatter<wavetally::base::Error> : fmt::formatter<std::string_view> {
  auto format(const wavetally::base::Error& err, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(err.text(), ctx);
  }
};
