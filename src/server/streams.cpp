// Throughput streams: a download sends one random 64 KiB block again and
// again for the requested time; an upload reads and counts until the client
// closes its sending direction or the safety deadline passes.

#include <cerrno>
#include <memory>
#include <span>

#include "base/error.hpp"
#include "base/random.hpp"
#include "net/errors.hpp"
#include "server/active_count.hpp"
#include "server/deadlines.hpp"
#include "server/server.hpp"
#include "wire/frame.hpp"

namespace wavetally::server {

namespace {

constexpr std::size_t kChunkSize = 65536;

}  // namespace

void Server::handleDownload(net::Conn& conn, const std::string& peer,
                            wire::DownloadStreamPayload payload) {
  if (auto ready = wire::WriteMessage(conn, wire::NewReady()); !ready) {
    logger_.Printf("[{}] write download ready: {}", peer, ready.error());
    return;
  }
  const ActiveCount counted(active_streams_);
  logger_.Printf("[{}] download stream start, duration={}ms (active={})", peer, payload.DurationMs,
                 counted.Now());

  // Zeroed, so a failed fill leaves zero bytes rather than stale memory.
  const auto block = std::make_unique<char[]>(kChunkSize);
  if (auto filled = base::FillRandom({block.get(), kChunkSize}); !filled) {
    logger_.Printf("[{}] rand.Read failed, using zero bytes: {}", peer, filled.error());
  }
  // Taken after the fill, so filling does not shorten the sending time.
  const Clock::time_point end = AddMillis(Clock::now(), payload.DurationMs);
  // A client that stops reading without closing must not hold this thread for ever.
  conn.SetWriteStallTimeout(limits_.write_stall);

  const std::string_view chunk(block.get(), kChunkSize);
  std::int64_t total = 0;
  conn.HoldPartialSegments(true);  // whole segments only; "ready" has already left
  while (Clock::now() < end) {
    if (auto sent = wire::WriteRawChunk(conn, chunk); !sent) {
      logger_.Printf("[{}] download write stopped: {}", peer, sent.error());
      return;
    }
    total += static_cast<std::int64_t>(kChunkSize);
  }
  conn.HoldPartialSegments(false);  // the last chunk's tail leaves now
  logger_.Printf("[{}] download stream done, sent {} bytes", peer, total);
}

void Server::handleUpload(net::Conn& conn, const std::string& peer,
                          wire::UploadStreamPayload payload) {
  if (auto ready = wire::WriteMessage(conn, wire::NewReady()); !ready) {
    logger_.Printf("[{}] write upload ready: {}", peer, ready.error());
    return;
  }
  const std::int64_t safety_span_ms = SafetySpanMs(payload.DurationMs);
  const ActiveCount counted(active_streams_);
  logger_.Printf("[{}] upload stream start, duration={}ms (active={})", peer, payload.DurationMs,
                 counted.Now());

  const auto buf = std::make_unique_for_overwrite<char[]>(kChunkSize);
  const Clock::time_point start = Clock::now();
  const Clock::time_point safety_deadline = AddMillis(start, safety_span_ms);
  std::int64_t total = 0;
  base::Error stopped = base::EndOfStream();
  for (;;) {
    // The same absolute deadline every time; setting it costs no system call.
    conn.SetReadDeadline(safety_deadline);
    auto n = conn.ReadDiscard({buf.get(), kChunkSize});  // only counted, never looked at
    if (!n) {
      stopped = std::move(n).error();
      break;
    }
    total += static_cast<std::int64_t>(*n);
  }
  if (base::Is(stopped, base::ErrorKind::Timeout)) {
    logger_.Printf("[{}] upload safety-valve fired at {}ms", peer, safety_span_ms);
  } else if (!base::Is(stopped, base::ErrorKind::EndOfStream)) {
    logger_.Printf("[{}] upload read: {}", peer, stopped);
  }
  conn.SetReadDeadline(net::Conn::NoDeadline);

  const auto elapsed_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  logger_.Printf("[{}] upload stream done, received {} bytes in {}ms", peer, total, elapsed_ms);
  if (auto done = wire::WriteMessage(conn, wire::NewUploadDone(total, elapsed_ms)); !done) {
    logger_.Printf("[{}] write upload_done: {}", peer, done.error());
  }
}

}  // namespace wavetally::server
