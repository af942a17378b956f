// The ping phase: hello/hello_ack, then one ping at a time, each timed from
// just before it is built to just after its reply is decoded.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "base/context.hpp"
#include "base/deadline.hpp"
#include "base/text.hpp"
#include "client/connect.hpp"
#include "client/phases.hpp"
#include "client/progress.hpp"
#include "client/time_math.hpp"
#include "stats/stats.hpp"
#include "wire/frame.hpp"

namespace wavetally::client {

using base::Fail;

namespace {

// Room reserved up front; a longer series grows the list as it goes, so a
// huge -pings costs memory only as pings actually happen.
constexpr std::int64_t kMaxReservedPings = 1 << 16;

std::uint64_t UnixNanos(std::chrono::system_clock::time_point t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch());
  return ns.count() < 0 ? 0 : static_cast<std::uint64_t>(ns.count());
}

base::Result<std::string> handshake(net::Conn& conn, const Config& cfg) {
  if (auto sent = wire::WriteMessage(conn, wire::NewHello()); !sent) {
    return Fail(base::Wrap("send hello", std::move(sent).error()));
  }
  expectWithinSilenceLimit(conn, cfg);
  auto reply = wire::ReadMessage(conn);
  if (!reply) return Fail(base::Wrap("read hello_ack", std::move(reply).error()));
  if (reply->Type == wire::TypeHelloAck) return reply->HelloAck->Server;
  if (reply->Type == wire::TypeError) {
    return Fail(
        base::MakeError(fmt::format("server error: {} ({})", base::Bounded(reply->Error->Message),
                                    base::Bounded(reply->Error->Code))));
  }
  return Fail(base::MakeError(fmt::format("expected hello_ack, got {}", reply->Type)));
}

// One exchange; the round trip in nanoseconds.
base::Result<std::uint64_t> pingOnce(net::Conn& conn, const Config& cfg, std::int64_t i) {
  expectWithinSilenceLimit(conn, cfg);
  const auto wall0 = std::chrono::system_clock::now();
  const auto t0 = std::chrono::steady_clock::now();
  if (auto sent = wire::WriteMessage(conn, wire::NewPing(i, UnixNanos(wall0))); !sent) {
    return Fail(base::Wrapf(std::move(sent).error(), "send ping {}", i));
  }
  auto reply = wire::ReadMessage(conn);
  if (!reply) return Fail(base::Wrapf(std::move(reply).error(), "read pong {}", i));
  const auto t1 = std::chrono::steady_clock::now();

  if (reply->Type == wire::TypePong) {
    if (reply->Pong->Seq != i) {
      return Fail(base::MakeError(
          fmt::format("pong seq mismatch: expected {}, got {}", i, reply->Pong->Seq)));
    }
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count());
  }
  if (reply->Type == wire::TypeError) {
    return Fail(base::MakeError(
        fmt::format("server error during ping: {}", base::Bounded(reply->Error->Message))));
  }
  return Fail(base::MakeError(fmt::format("expected pong, got {}", reply->Type)));
}

}  // namespace

base::Result<PingOutcome> controlAndPing(base::StopToken ctx, const Config& cfg) {
  auto conn = dial(ctx, cfg);
  if (!conn) return Fail(std::move(conn).error());
  (*conn)->AbortOnStop(ctx);

  auto agent = handshake(**conn, cfg);
  if (!agent) return Fail(std::move(agent).error());

  std::vector<std::uint64_t> rtts;
  rtts.reserve(
      static_cast<std::size_t>(std::clamp<std::int64_t>(cfg.PingCount, 0, kMaxReservedPings)));
  const auto pause = base::MillisToNanos(cfg.PingIntervalMs);
  for (std::int64_t i = 0; i < cfg.PingCount; ++i) {
    auto rtt = pingOnce(**conn, cfg, i);
    if (!rtt) return Fail(std::move(rtt).error());
    rtts.push_back(*rtt);
    if (cfg.Verbose) {
      progressOut().Printf("  ping {}/{}: {:.2f} ms\n", i + 1, cfg.PingCount,
                           static_cast<double>(*rtt) / 1e6);
    }
    if (i + 1 < cfg.PingCount && !base::SleepFor(ctx, pause)) return Fail(base::Canceled());
  }

  PingOutcome out{std::move(*agent), stats::MedianMs(rtts), stats::JitterMs(rtts)};
  (void)wire::WriteMessage(**conn, wire::NewBye());  // the result stands either way
  return out;
}

}  // namespace wavetally::client
