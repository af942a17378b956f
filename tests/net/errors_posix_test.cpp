#include <gtest/gtest.h>

#include <cerrno>

#include "net/errors.hpp"

namespace wavetally::net {
namespace {

using base::ErrorKind;

TEST(ErrnoError, KeepsTheSystemTextAndTellsTheKindsCallersActOn) {
  struct Row {
    int err;
    ErrorKind kind;
    const char* text;
  };
  const Row rows[] = {
      {ETIMEDOUT, ErrorKind::Timeout, "connection timed out"},
      {ECONNRESET, ErrorKind::Reset, "connection reset by peer"},
      {EPIPE, ErrorKind::BrokenPipe, "broken pipe"},
      {ECONNREFUSED, ErrorKind::Other, "connection refused"},
  };
  for (const Row& row : rows) {
    const base::Error wrapped = OpError("write", "a", "b", ErrnoError(row.err));
    EXPECT_EQ(wrapped.text(), std::string("write tcp a->b: ") + row.text);
    EXPECT_TRUE(base::Is(wrapped, row.kind)) << row.text;
    // One meaning whichever call reports it.
    for (const SocketCall call : {SocketCall::Receive, SocketCall::Send, SocketCall::Connect})
      EXPECT_EQ(CallError(call, row.err).kind(), row.kind) << row.text;
  }
}

}  // namespace
}  // namespace wavetally::net
