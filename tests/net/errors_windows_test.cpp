// Winsock's error codes lead to the same decisions as the errno values that
// Linux reports in their place, and read as the system's own messages.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "conn_pair.hpp"
#include "net/errors.hpp"
#include "net/socket_calls.hpp"
#include "support/raw_socket.hpp"

namespace wavetally::net {
namespace {

using namespace std::chrono_literals;
using base::ErrorKind;

TEST(ErrnoError, WinsockCodesGiveTheKindsAndStepsCallersActOn) {
  struct Row {
    int err;
    ErrorKind kind;
    IoStatus status;  // what a call that failed with it does next
  };
  const Row rows[] = {
      {WSAETIMEDOUT, ErrorKind::Timeout, IoStatus::Failed},
      {WSAENETRESET, ErrorKind::Timeout, IoStatus::Failed},
      {WSAECONNRESET, ErrorKind::Reset, IoStatus::Failed},
      {WSAECONNABORTED, ErrorKind::Reset, IoStatus::Failed},
      {WSAESHUTDOWN, ErrorKind::BrokenPipe, IoStatus::Failed},
      {WSAECONNREFUSED, ErrorKind::Other, IoStatus::Failed},
      {WSAEWOULDBLOCK, ErrorKind::Other, IoStatus::WouldBlock},
      {WSAEINTR, ErrorKind::Other, IoStatus::Interrupted},
  };
  for (const Row& row : rows) {
    const std::string cause = base::ErrnoText(row.err);
    EXPECT_FALSE(cause.empty()) << row.err;
    const base::Error wrapped = OpError("write", "a", "b", ErrnoError(row.err));
    EXPECT_EQ(wrapped.text(), "write tcp a->b: " + cause);
    EXPECT_TRUE(base::Is(wrapped, row.kind)) << row.err;
    EXPECT_EQ(CallFailed(row.err).status, row.status) << row.err;
  }

  // Windows' own code, not the C library's ENOMEM.
  EXPECT_EQ(OutOfMemoryError().text(), base::ErrnoText(ERROR_NOT_ENOUGH_MEMORY));
  for (const int err : {WSAEMFILE, WSAENOBUFS, static_cast<int>(ERROR_NOT_ENOUGH_MEMORY)})
    EXPECT_TRUE(ShortOfResources(err)) << err;
  EXPECT_FALSE(ShortOfResources(WSAECONNRESET));
}

// One code can mean different things from different calls: the kind is the
// one that Linux gives for the same event.
TEST(CallError, TellsTheKindByCallAndCode) {
  using enum SocketCall;
  struct Row {
    SocketCall call;
    int err;
    ErrorKind kind;
  };
  const Row rows[] = {
      // The retransmission limit ran out (TCP_MAXRT): ETIMEDOUT on Linux.
      {Receive, WSAECONNABORTED, ErrorKind::Timeout},
      // The same, or the peer closed: its last message is still to be read.
      {Send, WSAECONNABORTED, ErrorKind::Reset},
      {Shutdown, WSAECONNABORTED, ErrorKind::Reset},
      {Receive, WSAECONNRESET, ErrorKind::Reset},
      {Send, WSAECONNRESET, ErrorKind::Reset},
      // Reset before it was taken: ECONNABORTED on Linux.
      {Accept, WSAECONNRESET, ErrorKind::Other},
      {Receive, WSAENETRESET, ErrorKind::Timeout},
      {Send, WSAENETRESET, ErrorKind::Timeout},
      {Receive, WSAETIMEDOUT, ErrorKind::Timeout},
      {Connect, WSAETIMEDOUT, ErrorKind::Timeout},
      {Send, WSAESHUTDOWN, ErrorKind::BrokenPipe},
      {Connect, WSAECONNREFUSED, ErrorKind::Other},
      {Receive, WSAENETDOWN, ErrorKind::Other},
      {Send, WSAEHOSTUNREACH, ErrorKind::Other},
      {Connect, WSAENETUNREACH, ErrorKind::Other},
      {Control, WSAEINVAL, ErrorKind::Other},
  };
  for (const Row& row : rows) {
    const base::Error error = CallError(row.call, row.err);
    EXPECT_EQ(error.text(), base::ErrnoText(row.err));
    EXPECT_EQ(error.kind(), row.kind)
        << "call " << static_cast<int>(row.call) << ", code " << row.err;
  }
}

// The codes as the system delivers them on loopback connections.
TEST(ErrnoError, ResetsAndSendsAfterAHalfCloseAreToldApart) {
  ConnPair halved = MakePair("127.0.0.1");
  ASSERT_TRUE(halved.client);
  ASSERT_TRUE(halved.client->CloseWrite().has_value());
  const auto late = halved.client->Write("x");
  ASSERT_FALSE(late.has_value());
  EXPECT_TRUE(base::Is(late.error(), ErrorKind::BrokenPipe)) << late.error().text();

  // The peer closed with data unread (linger off too, where the system
  // honours it): it answers with a reset, and sending on fails as reset.
  ConnPair reset = MakePair("127.0.0.1");
  ASSERT_TRUE(reset.client);
  ASSERT_TRUE(reset.client->Write("unread").has_value());
  EXPECT_TRUE(reset.server->WaitReadable(In(10s)).value_or(false));
  testing::ResetOnClose(reset.server->fd());
  ASSERT_TRUE(reset.server->Close().has_value());
  base::Result<void> sent;
  for (int i = 0; i < 100 && sent; ++i) {
    sent = reset.client->Write("more");
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_FALSE(sent.has_value());
  EXPECT_TRUE(base::Is(sent.error(), ErrorKind::Reset)) << sent.error().text();
}

}  // namespace
}  // namespace wavetally::net
