// The in-process receiver of the server tests, plus what every fault test
// checks at its end: a normal client is still served in full and the active
// count is back to 0.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <string_view>
#include <thread>

#include "base/joining_thread.hpp"
#include "base/stop.hpp"
#include "client/config.hpp"
#include "client/run_test.hpp"
#include "server/receiver_fixture.hpp"
#include "support/raw_socket.hpp"

namespace wavetally::faults {

using namespace std::chrono_literals;

class FaultTest : public server::ReceiverTest {
 protected:
  // A short test with every phase; a watchdog cancels it after 30 s so that
  // a receiver that stopped answering fails the test instead of hanging it.
  static base::Result<client::TestResult> RunNormalTest(std::uint16_t port) {
    client::Config cfg;
    cfg.Host = "127.0.0.1";
    cfg.Port = port;
    cfg.PingCount = 3;
    cfg.PingIntervalMs = 1;
    cfg.TestDuration = 200ms;
    cfg.WarmupDuration = 50ms;
    cfg.ParallelStreams = 2;
    cfg.ConnectTimeout = 5s;
    base::StopSource stop;
    std::promise<void> finished;
    base::JoiningThread watchdog([&stop, done = finished.get_future()] {
      if (done.wait_for(30s) != std::future_status::ready) stop.RequestStop();
    });
    auto result = client::RunTest(stop.Token(), cfg);
    finished.set_value();
    return result;
  }

  static void ExpectNormalResult(const base::Result<client::TestResult>& r) {
    ASSERT_TRUE(r.has_value()) << r.error().text();
    EXPECT_EQ(r->ServerAgent, "WaveTallyCLI/0.1");
    EXPECT_GT(r->DownloadMbps, 0);
    EXPECT_GT(r->UploadMbps, 0);
  }

  void ExpectServesANormalClient() {
    ExpectNormalResult(RunNormalTest(port_));
    ExpectIdle();
  }

  // The active count drops to 0 once the handlers have returned; the client
  // may see its last reply a moment before that.
  void ExpectIdle() {
    EXPECT_TRUE(testing::WaitUntil([&] { return server_->ActiveStreams() == 0; }))
        << server_->ActiveStreams() << " streams still active";
  }

  // How many log lines contain `text`.
  std::size_t CountLines(std::string_view text) {
    std::size_t n = 0;
    for (const auto& line : log_.All()) {
      if (line.find(text) != std::string::npos) ++n;
    }
    return n;
  }

  // Waits (at most 10 s) until `count` log lines contain `text`.
  bool WaitForLines(std::string_view text, std::size_t count) {
    return log_.WaitForCount(text, count);
  }

  // Closes with a reset (SO_LINGER 0) instead of an orderly end.
  static void Reset(net::Conn& conn) {
    testing::ResetOnClose(conn.fd());
    (void)conn.Close();  // the reset is the point
  }
};

}  // namespace wavetally::faults
