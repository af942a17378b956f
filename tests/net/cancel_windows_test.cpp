// Each call that can block ends within a second of its cancellation. On
// Windows a shutdown from another thread ends no wait; the socket's cancel
// event must.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "base/stop.hpp"
#include "conn_pair.hpp"
#include "support/raw_socket.hpp"

namespace wavetally::net {
namespace {

using namespace std::chrono_literals;
using base::ErrorKind;

// Runs `call` on a thread of its own, checks that it blocks, cancels it and
// gives the error it ended with.
template <typename Call>
std::optional<base::Error> EndedByCancel(Call call, const std::function<void()>& cancel) {
  auto blocked = std::async(std::launch::async, std::move(call));
  if (blocked.wait_for(100ms) != std::future_status::timeout) {
    ADD_FAILURE() << "the call did not block";
    return std::nullopt;
  }
  cancel();
  if (blocked.wait_for(1s) != std::future_status::ready) {
    ADD_FAILURE() << "still blocked a second after the cancel";
    return std::nullopt;  // the future then waits for the call: a hang ends by ctest's time-out
  }
  auto result = blocked.get();
  if (result) {
    ADD_FAILURE() << "the call succeeded";
    return std::nullopt;
  }
  return std::move(result).error();
}

TEST(Cancel, EndsABlockedRead) {
  ConnPair pair = MakePair("127.0.0.1");
  ASSERT_TRUE(pair.server);
  const auto err = EndedByCancel(
      [&] {
        char buf[8];
        return pair.server->Read(buf);
      },
      [&] { pair.server->Abort(); });
  ASSERT_TRUE(err);
  EXPECT_TRUE(base::Is(*err, ErrorKind::Closed)) << err->text();
}

TEST(Cancel, EndsABlockedWrite) {
  ConnPair pair = MakePair("127.0.0.1");
  ASSERT_TRUE(pair.server);
  const std::string block(1 << 20, 'x');  // never read: the buffers fill
  const auto err = EndedByCancel(
      [&] {
        for (;;) {
          if (auto w = pair.server->Write(block); !w) return w;
        }
      },
      [&] { pair.server->Abort(); });
  ASSERT_TRUE(err);
  EXPECT_TRUE(base::Is(*err, ErrorKind::Closed)) << err->text();
}

TEST(Cancel, EndsABlockedAccept) {
  auto listener = Listener::Listen(0);
  ASSERT_TRUE(listener.has_value()) << listener.error().text();
  const auto err =
      EndedByCancel([&] { return (*listener)->Accept(); }, [&] { (void)(*listener)->Close(); });
  ASSERT_TRUE(err);
  EXPECT_TRUE(base::Is(*err, ErrorKind::ListenerClosed)) << err->text();
}

TEST(Cancel, EndsABlockedConnect) {
  // Never accepts: once its backlog is full, connects hang.
  const testing::LoopbackListener stuck = testing::ListenOnLoopback(0);
  ASSERT_TRUE(stuck.fd.valid());
  const std::string address = "127.0.0.1:" + std::to_string(stuck.port);
  std::vector<std::unique_ptr<Conn>> fillers;  // until the backlog is full
  while (fillers.size() < 4) {
    auto c = Dial(address, 200ms);
    if (!c) break;
    fillers.push_back(std::move(*c));
  }
  base::StopSource stop;
  const auto err =
      EndedByCancel([&] { return Dial(address, 0s, stop.Token()); }, [&] { stop.RequestStop(); });
  ASSERT_TRUE(err);
  EXPECT_TRUE(base::Is(*err, ErrorKind::Canceled)) << err->text();
}

}  // namespace
}  // namespace wavetally::net
