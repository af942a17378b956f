// An in-process receiver on an ephemeral port, its log captured, and raw
// loopback clients that speak the protocol frame by frame.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.hpp"
#include "base/stop.hpp"
#include "net/dial.hpp"
#include "server/server.hpp"
#include "support/wait_until.hpp"
#include "wire/frame.hpp"

namespace wavetally::server {

using namespace std::chrono_literals;

// Collects the standard logger's lines, without their date-time prefix and
// line break, for as long as it lives.
class LogCapture {
 public:
  LogCapture() {
    old_ = base::Logger::Std().SetSink([this](std::string_view line) {
      std::lock_guard lock(mu_);
      if (line.size() < 20 || line.back() != '\n') {
        malformed_.emplace_back(line);
      } else {
        lines_.emplace_back(line.substr(20, line.size() - 21));
      }
      cv_.notify_all();
    });
  }
  ~LogCapture() { base::Logger::Std().SetSink(std::move(old_)); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> All() {
    std::lock_guard lock(mu_);
    return lines_;
  }
  // The lines about one connection: those that begin with "[peer] ".
  std::vector<std::string> For(const std::string& peer) {
    std::lock_guard lock(mu_);
    return ForLocked(peer);
  }
  // Waits (at most 10 s) until `count` lines about `peer` are in; returns them.
  std::vector<std::string> WaitFor(const std::string& peer, std::size_t count) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, 10s, [&] { return ForLocked(peer).size() >= count; });
    return ForLocked(peer);
  }
  // Waits (at most 10 s) until `count` lines contain `text`.
  bool WaitForCount(std::string_view text, std::size_t count) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 10s, [&] {
      std::size_t n = 0;
      for (const auto& l : lines_) {
        if (l.find(text) != std::string::npos) ++n;
      }
      return n >= count;
    });
  }
  // Waits (at most 10 s) until a line equal to `line` is in.
  bool WaitForLine(const std::string& line) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 10s, [&] {
      for (const auto& l : lines_) {
        if (l == line) return true;
      }
      return false;
    });
  }
  std::vector<std::string> Malformed() {
    std::lock_guard lock(mu_);
    return malformed_;
  }

 private:
  std::vector<std::string> ForLocked(const std::string& peer) const {
    std::vector<std::string> out;
    const std::string prefix = "[" + peer + "] ";
    for (const auto& l : lines_) {
      if (l.starts_with(prefix)) out.push_back(l);
    }
    return out;
  }

  base::Logger::Sink old_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
  std::vector<std::string> malformed_;
};

// The four header bytes of a frame of n bytes.
inline std::string Header(std::uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
          static_cast<char>(n)};
}

inline std::string Frame(std::string_view payload) {
  return Header(static_cast<std::uint32_t>(payload.size())) + std::string(payload);
}

class ReceiverTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(Server::Limits{}); }

  void TearDown() override {
    Stop();
    // Let the connection threads of this test finish before the next one.
    if (server_)
      (void)testing::WaitUntil([&] { return server_->ActiveStreams() == 0; });  // best effort
  }

  void Start(const Server::Limits& limits) {
    auto created = Server::New(0);
    ASSERT_TRUE(created.has_value()) << created.error().text();
    server_ = *created;
    server_->SetLimitsForTesting(limits);
    stop_ = std::make_unique<base::StopSource>();
    serving_ = std::async(std::launch::async, [server = server_, token = stop_->Token()] {
      return server->Serve(token);
    });
    port_ = server_->Port();
    ASSERT_TRUE(log_.WaitForLine("Wave Tally receiver listening on :" + std::to_string(port_) +
                                 " (protocol v1)"));
  }

  void Stop() {
    if (!stop_) return;
    stop_->RequestStop();
    ASSERT_EQ(serving_.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(serving_.get().has_value());
    stop_.reset();
  }

  // A connection to the receiver with a 10 s read deadline, so no test hangs.
  std::unique_ptr<net::Conn> Connect(const std::string& host = "127.0.0.1") {
    const std::string address = (host.find(':') != std::string::npos ? "[" + host + "]" : host) +
                                ":" + std::to_string(port_);
    auto conn = net::Dial(address, 5s);
    if (!conn) {
      ADD_FAILURE() << conn.error().text();
      return nullptr;
    }
    (*conn)->SetReadDeadline(net::Conn::Clock::now() + 10s);
    return std::move(*conn);
  }

  static void Send(net::Conn& conn, const wire::Message& msg) {
    auto w = wire::WriteMessage(conn, msg);
    ASSERT_TRUE(w.has_value()) << w.error().text();
  }

  static wire::Message Receive(net::Conn& conn) {
    auto m = wire::ReadMessage(conn);
    EXPECT_TRUE(m.has_value()) << m.error().text();
    return m ? *m : wire::Message{};
  }

  // The receiver closed the connection without sending anything more.
  static void ExpectEnd(net::Conn& conn) {
    char byte;
    auto r = conn.Read({&byte, 1});
    ASSERT_FALSE(r.has_value()) << "unexpected byte";
    EXPECT_TRUE(base::Is(r.error(), base::ErrorKind::EndOfStream)) << r.error().text();
  }

  static void ExpectError(net::Conn& conn, std::string_view code, std::string_view message) {
    const wire::Message m = Receive(conn);
    EXPECT_EQ(m.Type, wire::TypeError);
    ASSERT_TRUE(m.Error.has_value());
    EXPECT_EQ(m.Error->Code, code);
    EXPECT_EQ(m.Error->Message, message);
  }

  LogCapture log_;
  std::shared_ptr<Server> server_;
  std::unique_ptr<base::StopSource> stop_;
  std::future<base::Result<void>> serving_;
  std::uint16_t port_ = 0;
};

}  // namespace wavetally::server
