// What only POSIX lets a test see: descriptor flags, and the lowest-first
// numbering that shows an abort reaching a descriptor reused after a close.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <thread>
#include <vector>

#include "conn_pair.hpp"

namespace wavetally::net {
namespace {

TEST(ConnFlags, NonBlockingAndNotInherited) {
  ConnPair pair = MakePair("127.0.0.1");
  ASSERT_TRUE(pair.client);
  for (Conn* c : {pair.client.get(), pair.server.get()}) {
    // Deadlines need a non-blocking socket; a started program must not inherit it.
    EXPECT_NE(::fcntl(c->fd(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(c->fd(), F_GETFD) & FD_CLOEXEC, 0);
  }
}

// An abort from another thread that comes as the owner closes must never
// reach the socket that takes over the descriptor's number next.
TEST(ConnAbort, RacingCloseNeverTouchesAReusedDescriptor) {
  for (int i = 0; i < 300; ++i) {
    ConnPair old = MakePair("127.0.0.1");
    ASSERT_TRUE(old.client);
    // Close as the abort starts, so that either may come first.
    std::atomic<bool> started{false};
    std::thread aborter([&started, target = old.server.get()] {
      started.store(true);
      target->Abort();
    });
    while (!started.load())
      std::this_thread::yield();
    const int number = old.server->fd();
    EXPECT_TRUE(old.server->Close().has_value());
    // New sockets until one takes the number just closed.
    std::vector<Fd> fresh;
    while (fresh.size() < 16 && (fresh.empty() || fresh.back().get() < number)) {
      int sv[2];
      ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
      fresh.emplace_back(sv[0]);
      fresh.emplace_back(sv[1]);
    }
    aborter.join();
    for (const Fd& next : fresh) {
      ASSERT_EQ(::send(next.get(), "x", 1, MSG_NOSIGNAL), 1)
          << "run " << i << ": an abort reached descriptor " << next.get() << ", reused";
    }
  }
}

}  // namespace
}  // namespace wavetally::net
