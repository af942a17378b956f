#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "conn_pair.hpp"
#include "support/causes.hpp"
#include "support/emulator.hpp"
#include "support/raw_socket.hpp"

namespace wavetally::net {
namespace {

using namespace std::chrono_literals;
using base::ErrorKind;

TEST(Listener, ReportsItsPortAndRefusesATakenOne) {
  auto first = Listener::Listen(0);
  ASSERT_TRUE(first.has_value()) << first.error().text();
  const std::uint16_t port = (*first)->Port();
  EXPECT_NE(port, 0);
  auto second = Listener::Listen(port);
  ASSERT_FALSE(second.has_value());
  EXPECT_THAT(second.error().text(),
              testing::TextWithCause("listen tcp :" + std::to_string(port) + ": bind: ",
                                     testing::Cause::AddressInUse, ""));
}

TEST(Listener, CloseWakesAWaitingAcceptAndOnlyWorksOnce) {
  auto listener = Listener::Listen(0);
  ASSERT_TRUE(listener.has_value());
  Listener& l = **listener;
  const std::uint16_t port = l.Port();
  auto waiting = std::async(std::launch::async, [&] { return l.Accept(); });
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(l.Close().has_value());
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  const auto r = waiting.get();
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(base::Is(r.error(), ErrorKind::ListenerClosed)) << r.error().text();

  EXPECT_FALSE(l.Close().has_value());
  EXPECT_EQ(l.Port(), 0);
  EXPECT_TRUE(base::Is(l.Accept().error(), ErrorKind::ListenerClosed));
  // No longer listening: the port can be taken again.
  EXPECT_TRUE(Listener::Listen(port).has_value());
}

TEST(Dial, ResolvesNamesAndReportsRefusal) {
  // A minimal system may have no hosts entry for localhost.
  if (!testing::SystemResolves("localhost")) GTEST_SKIP() << "localhost does not resolve here";
  auto listener = Listener::Listen(0);
  ASSERT_TRUE(listener.has_value());
  auto named = Dial("localhost:" + std::to_string((*listener)->Port()), 5s);
  ASSERT_TRUE(named.has_value()) << named.error().text();

  // Bound but not listening: the connect is refused.
  if (testing::UnderQemuUser() && testing::SoErrorUntranslated()) {
    GTEST_SKIP() << testing::kSoErrorUntranslated;
  }
  auto bound = testing::BindOnLoopback();
  EXPECT_TRUE(bound.fd.valid());
  const std::string port = std::to_string(bound.port);
  auto refused = Dial("127.0.0.1:" + port, 5s);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "dial tcp 127.0.0.1:" + port + ": connect: " +
                                        testing::CauseText(testing::Cause::ConnectionRefused));
}

TEST(Dial, RefusesMalformedAddresses) {
  struct Case {
    const char* address;
    const char* error;
  };
  for (const Case& c : {
           Case{"[[::1]]:7878", "dial tcp: address [[::1]]:7878: missing port in address"},
           Case{"::1:7878", "dial tcp: address ::1:7878: too many colons in address"},
           Case{"localhost", "dial tcp: address localhost: missing port in address"},
           Case{"localhost:http", "dial tcp: address localhost:http: invalid port"},
           Case{"localhost:65536", "dial tcp: address localhost:65536: invalid port"},
       }) {
    auto r = Dial(c.address, 1s);
    ASSERT_FALSE(r.has_value()) << c.address;
    EXPECT_EQ(r.error().text(), c.error);
  }
}

// A listener whose backlog is full drops further SYNs, so a connect to it
// hangs: the dial must end by its time-out or by cancellation.
class HangingDial : public ::testing::Test {
 protected:
  void SetUp() override {
    listener_ = testing::ListenOnLoopback(0);
    ASSERT_TRUE(listener_.fd.valid());
    address_ = "127.0.0.1:" + std::to_string(listener_.port);
    for (int i = 0; i < 4; ++i) {
      auto c = Dial(address_, 200ms);
      if (!c) break;  // the queue is full
      fillers_.push_back(std::move(*c));
    }
  }
  testing::LoopbackListener listener_;
  std::string address_;
  std::vector<std::unique_ptr<Conn>> fillers_;
};

TEST_F(HangingDial, EndsByTimeOut) {
  const auto start = Conn::Clock::now();
  auto r = Dial(address_, 100ms);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "dial tcp " + address_ + ": i/o timeout");
  EXPECT_TRUE(base::Is(r.error(), ErrorKind::Timeout));
  EXPECT_GE(Conn::Clock::now() - start, 100ms);

  auto negative = Dial(address_, -1ns);
  ASSERT_FALSE(negative.has_value());
  EXPECT_EQ(negative.error().text(), "dial tcp " + address_ + ": i/o timeout");
}

TEST_F(HangingDial, EndsByCancellation) {
  base::StopSource stop;
  auto dialing = std::async(std::launch::async, [&] { return Dial(address_, 0s, stop.Token()); });
  EXPECT_EQ(dialing.wait_for(50ms), std::future_status::timeout);
  stop.RequestStop();
  ASSERT_EQ(dialing.wait_for(10s), std::future_status::ready);
  const auto r = dialing.get();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "dial tcp " + address_ + ": operation was canceled");
  EXPECT_TRUE(base::Is(r.error(), ErrorKind::Canceled));

  auto already = Dial(address_, 0s, stop.Token());
  ASSERT_FALSE(already.has_value());
  EXPECT_TRUE(base::Is(already.error(), ErrorKind::Canceled));
}

}  // namespace
}  // namespace wavetally::net
