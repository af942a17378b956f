// A receiver out of descriptors: POSIX limits them per process (RLIMIT_NOFILE),
// so a test can run out on purpose; Windows has no such limit to lower.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "receiver_fixture.hpp"

namespace wavetally::server {
namespace {

// Out of descriptors, accept fails at once every time: the receiver must
// pause between attempts instead of spinning, and recover afterwards.
TEST_F(ReceiverTest, AcceptShortOfDescriptorsBacksOffAndRecovers) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "sanitizer runtimes need free descriptors of their own (pipes to probe memory)";
#endif
  // The client socket is made before descriptors run out; connect needs none.
  net::Fd sock(::socket(AF_INET, SOCK_STREAM, 0));
  ASSERT_TRUE(sock.valid());
  const int fd = sock.get();
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = 256;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> fillers;
  for (int d; (d = ::dup(fd)) >= 0;)
    fillers.push_back(d);

  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port_);
  const int connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // Five failed accepts take 5 + 10 + 20 + 40 ms of pauses; a receiver that
  // spun instead would log thousands in that time.
  const bool backed_off = log_.WaitForCount("accept error: ", 5);
  for (int d : fillers)
    ::close(d);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_EQ(connected, 0);
  ASSERT_TRUE(backed_off);

  std::size_t errors = 0;
  const std::string expected =
      "accept error: accept tcp [::]:" + std::to_string(port_) + ": too many open files";
  for (const auto& line : log_.All()) {
    if (line.starts_with("accept error: ")) {
      EXPECT_EQ(line, expected);
      ++errors;
    }
  }
  // 5, 10, 20, 40, 80, 160 ms ...: a handful of lines, not thousands.
  EXPECT_GE(errors, 3u);
  EXPECT_LE(errors, 12u);

  ASSERT_EQ(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK), 0);
  net::Conn conn(std::move(sock));
  conn.SetReadDeadline(net::Conn::Clock::now() + 10s);
  Send(conn, wire::NewHello());
  EXPECT_EQ(Receive(conn).Type, wire::TypeHelloAck);
}

}  // namespace
}  // namespace wavetally::server
