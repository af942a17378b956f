#include "base/error.hpp"

namespace wavetally::base {

Error Wrap(std::string_view prefix, Error cause) {
  std::string text;
  text.reserve(prefix.size() + 2 + cause.text().size());
  text.append(prefix).append(": ").append(cause.text());
  return Error(std::move(text), std::move(cause));
}

bool Is(const Error& err, ErrorKind kind) {
  for (const Error* e = &err; e != nullptr; e = e->cause()) {
    if (e->kind() == kind) return true;
  }
  return false;
}

Error EndOfStream() {
  return Error(ErrorKind::EndOfStream, "EOF");
}

Error UnexpectedEnd() {
  return Error(ErrorKind::UnexpectedEnd, "unexpected EOF");
}

}  // namespace wavetally::base
