// The receiver process with its standard error on a pipe that nobody reads
// for a while: sessions are served all the same, what the log cannot hold is
// dropped and counted, and once the pipe is read again every line is whole.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "net/dial.hpp"
#include "support/process.hpp"
#include "wire/frame.hpp"

namespace wavetally::server {
namespace {

using namespace std::chrono_literals;
using testing::Process;

const std::string kExe = testing::Target(WAVETALLY_EXE).path;

std::string Listening(std::uint16_t port) {
  return "Wave Tally receiver listening on :" + std::to_string(port) + " (protocol v1)\n";
}

// A receiver on a free port: ports are tried at random until one binds.
std::unique_ptr<Process> StartReceiver(std::uint16_t& port) {
  std::mt19937 pick(std::random_device{}());
  for (int attempt = 0; attempt < 20; ++attempt) {
    port = static_cast<std::uint16_t>(std::uniform_int_distribution<int>(20000, 60999)(pick));
    auto receiver = std::make_unique<Process>(
        kExe, "wavetally", std::vector<std::string>{"-port", std::to_string(port)});
    if (receiver->WaitForErr(Listening(port), 10s)) return receiver;
    const auto ended = receiver->Wait(1s);
    if (ended.err.find("Failed to start receiver") == std::string::npos) {
      ADD_FAILURE() << "receiver did not start: " << ended.err;
      return nullptr;
    }
  }
  ADD_FAILURE() << "no free port found";
  return nullptr;
}

std::unique_ptr<net::Conn> Connect(std::uint16_t port) {
  auto conn = net::Dial("127.0.0.1:" + std::to_string(port), 5s);
  if (!conn) {
    ADD_FAILURE() << conn.error().text();
    return nullptr;
  }
  (*conn)->SetReadDeadline(net::Conn::Clock::now() + 10s);
  (*conn)->SetWriteDeadline(net::Conn::Clock::now() + 10s);
  return std::move(*conn);
}

// hello, a ping, bye: each answered in time.
void ControlSession(std::uint16_t port) {
  auto conn = Connect(port);
  ASSERT_TRUE(conn);
  ASSERT_TRUE(wire::WriteMessage(*conn, wire::NewHello()).has_value());
  auto ack = wire::ReadMessage(*conn);
  ASSERT_TRUE(ack.has_value()) << ack.error().text();
  EXPECT_EQ(ack->Type, wire::TypeHelloAck);
  ASSERT_TRUE(wire::WriteMessage(*conn, wire::NewPing(1, 2)).has_value());
  auto pong = wire::ReadMessage(*conn);
  ASSERT_TRUE(pong.has_value()) << pong.error().text();
  EXPECT_EQ(pong->Pong, (wire::PongPayload{1, 2}));
  ASSERT_TRUE(wire::WriteMessage(*conn, wire::NewBye()).has_value());
  char byte;
  auto end = conn->Read({&byte, 1});
  ASSERT_FALSE(end.has_value());
  EXPECT_TRUE(base::Is(end.error(), base::ErrorKind::EndOfStream)) << end.error().text();
}

// A short download, read to its end.
void Download(std::uint16_t port) {
  auto conn = Connect(port);
  ASSERT_TRUE(conn);
  ASSERT_TRUE(wire::WriteMessage(*conn, wire::NewDownloadStream(200)).has_value());
  auto ready = wire::ReadMessage(*conn);
  ASSERT_TRUE(ready.has_value()) << ready.error().text();
  EXPECT_EQ(ready->Type, wire::TypeReady);
  std::vector<char> buf(1 << 16);
  std::size_t received = 0;
  for (;;) {
    auto n = conn->Read(buf);
    if (!n) {
      EXPECT_TRUE(base::Is(n.error(), base::ErrorKind::EndOfStream)) << n.error().text();
      break;
    }
    received += *n;
  }
  EXPECT_GT(received, 0u);
}

// An opening frame that costs one log line of about 4 KiB: its unknown type
// is quoted to 1024 bytes, each written as \x7f.
void LongLogLine(std::uint16_t port) {
  static const std::string frame = [] {
    const std::string payload = R"({"type":")" + std::string(1100, '\x7f') + R"("})";
    std::string framed(4, '\0');
    framed[2] = static_cast<char>(payload.size() >> 8);
    framed[3] = static_cast<char>(payload.size() & 0xff);
    return framed + payload;
  }();
  auto conn = Connect(port);
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->Write(frame).has_value());
  // Closed without a reply once its line is logged.
  char byte;
  auto end = conn->Read({&byte, 1});
  ASSERT_FALSE(end.has_value());
  ASSERT_FALSE(base::Is(end.error(), base::ErrorKind::Timeout)) << "the receiver hangs";
}

bool StartsWithStamp(std::string_view line) {
  constexpr std::string_view shape = "dddd/dd/dd dd:dd:dd ";
  if (line.size() < shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool ok = shape[i] == 'd' ? (line[i] >= '0' && line[i] <= '9') : line[i] == shape[i];
    if (!ok) return false;
  }
  return true;
}

TEST(StalledStandardError, HoldsUpNoSessionAndCountsTheLinesItDrops) {
  std::uint16_t port = 0;
  auto receiver = StartReceiver(port);
  ASSERT_TRUE(receiver);

  // Nobody reads standard error from here on: a pipe's worth of lines fills
  // it, the log's queue takes 4 MiB more, and the rest must be dropped.
  constexpr int kLongLines = 1200;
  for (int i = 0; i < kLongLines; ++i) {
    LongLogLine(port);
    if (HasFatalFailure()) return;
  }
  ControlSession(port);
  Download(port);
  if (HasFatalFailure()) return;

  // Reading again: the count of what was dropped arrives, and what is
  // logged after it arrives whole.
  ASSERT_TRUE(receiver->WaitForErr(" log lines dropped\n", 10s));
  ControlSession(port);
  receiver->Signal(SIGINT);
  const testing::ProcessResult r = receiver->Wait(10s);
  EXPECT_EQ(r.status, 0);

  std::vector<std::string_view> lines;
  const std::string_view err = r.err;
  for (std::size_t pos = 0; pos < err.size();) {
    const std::size_t end = err.find('\n', pos);
    ASSERT_NE(end, std::string::npos) << "a line without its end";
    const std::string_view line = err.substr(pos, end - pos);
    ASSERT_TRUE(StartsWithStamp(line)) << line.substr(0, 100);
    lines.push_back(line.substr(20));
    pos = end + 1;
  }
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(std::string(lines.front()) + "\n", Listening(port));
  EXPECT_EQ(lines.back(), "server stopped cleanly");

  std::string quoted;
  for (int i = 0; i < 1024; ++i)
    quoted += "\\x7f";
  const std::string long_tail = "] failed to read opening frame: wire: unknown message type \"" +
                                quoted + "\"... (1100 bytes)";
  // Every line logged while nobody read was either kept or counted; the
  // last three came after reading resumed: the second session's and the end.
  std::size_t kept = 0;
  std::size_t counts = 0;
  std::uint64_t dropped = 0;
  for (std::size_t i = 1; i + 3 < lines.size(); ++i) {
    const std::string_view l = lines[i];
    if (l.starts_with("... ")) {
      ++counts;
      ASSERT_EQ(std::sscanf(std::string(l).c_str(), "... %" SCNu64 " log lines dropped", &dropped),
                1)
          << l;
      EXPECT_EQ(l, "... " + std::to_string(dropped) + " log lines dropped");
      continue;
    }
    ++kept;
    if (l.find("failed to read opening frame") != std::string_view::npos) {
      EXPECT_TRUE(l.starts_with("[127.0.0.1:") && l.ends_with(long_tail)) << l.substr(0, 120);
    }
  }
  ASSERT_EQ(counts, 1u);
  EXPECT_GT(dropped, 0u);
  // The long lines, two of the control session and two of the download.
  EXPECT_EQ(kept + dropped, kLongLines + 4u);
  const std::size_t n = lines.size();
  EXPECT_TRUE(
      lines[n - 3].ends_with("] control session opened, client=\"WaveTallyCLI/0.1\" (active=1)"))
      << lines[n - 3];
  EXPECT_TRUE(lines[n - 2].ends_with("] control session closed (active=0)")) << lines[n - 2];
}

}  // namespace
}  // namespace wavetally::server
