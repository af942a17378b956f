// The listener's rescue from Wine's lost FD_ACCEPT (socket_events_windows.hpp)
// stays a rescue: never needed while connections come one at a time, and
// never at all on Windows itself, where an FD_ACCEPT left in the record by a
// burst is normal (accept_probe_windows.hpp).
#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "conn_pair.hpp"
#include "net/socket_events_windows.hpp"
#include "support/wait_until.hpp"
#include "support/wine_windows.hpp"

namespace wavetally::net {
namespace {

using namespace std::chrono_literals;

using testing::UnderWine;

TEST(AcceptRescues, NoneForConnectionsOneAtATime) {
  auto listener = Listener::Listen(0);
  ASSERT_TRUE(listener.has_value()) << listener.error().text();
  const std::string address = "127.0.0.1:" + std::to_string((*listener)->Port());
  for (int i = 0; i < 20; ++i) {
    auto client = Dial(address, 5s);
    ASSERT_TRUE(client.has_value()) << client.error().text();
    auto server = (*listener)->Accept();
    ASSERT_TRUE(server.has_value()) << server.error().text();
  }
  EXPECT_EQ(AcceptRescues(), 0u);
}

TEST(AcceptRescues, NoneForABurstOutsideWine) {
  constexpr int kConnections = 128;
  auto listener = Listener::Listen(0);
  ASSERT_TRUE(listener.has_value()) << listener.error().text();
  const std::string address = "127.0.0.1:" + std::to_string((*listener)->Port());
  std::atomic<int> accepted{0};
  std::thread acceptor([&] {
    std::vector<std::unique_ptr<Conn>> kept;
    while (accepted.load() < kConnections) {
      auto conn = (*listener)->Accept();
      if (!conn) return;  // closed by a failing test
      kept.push_back(std::move(*conn));
      accepted.fetch_add(1);
    }
  });
  std::vector<std::unique_ptr<Conn>> clients;
  for (int i = 0; i < kConnections; ++i) {
    auto c = Dial(address, 5s);
    ASSERT_TRUE(c.has_value()) << c.error().text();
    clients.push_back(std::move(*c));
  }
  EXPECT_TRUE(testing::WaitUntil([&] { return accepted.load() == kConnections; }))
      << "accepted " << accepted.load() << " of " << kConnections;
  (void)(*listener)->Close();  // ends an Accept still waiting
  acceptor.join();
  std::cout << "accept rescues: " << AcceptRescues() << (UnderWine() ? " (Wine)" : "") << "\n";
  if (!UnderWine()) {
    EXPECT_EQ(AcceptRescues(), 0u);
  }
}

}  // namespace
}  // namespace wavetally::net
