// One throughput stream each way. A download counts what the receiver sends
// until it closes; an upload sends one random chunk over and over until the
// end time, half-closes, and reads the receiver's closing message.
#include <chrono>
#include <memory>
#include <optional>
#include <span>

#include "base/context.hpp"
#include "base/deadline.hpp"
#include "base/random.hpp"
#include "base/text.hpp"
#include "client/connect.hpp"
#include "client/delivered_bytes.hpp"
#include "client/phases.hpp"
#include "client/time_math.hpp"
#include "wire/frame.hpp"

namespace wavetally::client {

using base::Fail;

namespace {

constexpr std::size_t kReadBufferSize = 128 * 1024;
constexpr std::size_t kChunkSize = 64 * 1024;
// How often an upload that waits for room in its send buffer counts what
// the receiver has acknowledged meanwhile.
constexpr std::chrono::milliseconds kCountWhileWaiting{10};

// Sends the stream request and waits for "ready".
base::Result<void> openStream(net::Conn& conn, const wire::Message& request,
                              std::string_view send_step) {
  if (auto sent = wire::WriteMessage(conn, request); !sent) {
    return Fail(base::Wrap(send_step, std::move(sent).error()));
  }
  auto reply = wire::ReadMessage(conn);
  if (!reply) return Fail(base::Wrap("read ready", std::move(reply).error()));
  if (reply->Type == wire::TypeReady) return {};
  if (reply->Type == wire::TypeError) {
    return Fail(
        base::MakeError(fmt::format("server error: {}", base::Bounded(reply->Error->Message))));
  }
  return Fail(base::MakeError(fmt::format("expected ready, got {}", reply->Type)));
}

// Reads the receiver's closing message after the half-close. An "error"
// fails the stream; any other message ends it well. Without a message the
// stream stands only if every write went through and the run was not
// cancelled: a write cut off by a vanished receiver or by Ctrl-C is no
// measurement.
base::Result<void> closeUpload(const std::stop_token& ctx, net::Conn& conn,
                               std::optional<base::Error> write_failure) {
  auto closing = wire::ReadMessage(conn);
  if (closing) {
    if (closing->Type != wire::TypeError) return {};
    return Fail(base::MakeError(
        fmt::format("server error at upload end: {}", base::Bounded(closing->Error->Message))));
  }
  if (ctx.stop_requested()) return Fail(base::Canceled());
  if (write_failure) return Fail(base::Wrap("upload write", std::move(*write_failure)));
  return {};
}

}  // namespace

base::Result<void> downloadStream(std::stop_token ctx, ByteCounter& counter, Config cfg) {
  auto conn = dial(ctx, cfg);
  if (!conn) return Fail(std::move(conn).error());
  (*conn)->AbortOnStop(ctx);

  const auto request = wire::NewDownloadStream(WholeMillis(cfg.TestDuration));
  if (auto open = openStream(**conn, request, "send download_stream"); !open) return open;

  const auto buf = std::make_unique_for_overwrite<char[]>(kReadBufferSize);
  for (;;) {
    auto n = (*conn)->ReadDiscard(std::span(buf.get(), kReadBufferSize));  // only counted
    if (n) {
      counter.Add(static_cast<std::int64_t>(*n));
      continue;
    }
    // A cancelled read reports the closed connection, never a clean end.
    if (base::Is(n.error(), base::ErrorKind::EndOfStream)) return {};
    if (base::Is(n.error(), base::ErrorKind::Timeout)) {
      return Fail(base::Wrap("download read timeout", std::move(n).error()));
    }
    return Fail(base::Wrap("download read", std::move(n).error()));
  }
}

base::Result<void> uploadStream(std::stop_token ctx, ByteCounter& counter, Config cfg) {
  auto conn = dial(ctx, cfg);
  if (!conn) return Fail(std::move(conn).error());
  (*conn)->AbortOnStop(ctx);

  const auto request = wire::NewUploadStream(WholeMillis(cfg.TestDuration));
  if (auto open = openStream(**conn, request, "send upload_stream"); !open) return open;

  const auto block = std::make_unique_for_overwrite<char[]>(kChunkSize);
  (void)base::FillRandom(std::span(block.get(), kChunkSize));  // sent as it is either way
  const std::string_view chunk(block.get(), kChunkSize);

  const auto end = base::AddSaturating(std::chrono::steady_clock::now(), cfg.TestDuration);
  (*conn)->HoldPartialSegments(true);  // whole segments only; the half-close sends the rest
  DeliveredBytes delivered;
  const auto unacknowledged = [&] { return (*conn)->UnacknowledgedBytes(); };
  (*conn)->SetWriteWaitTick(kCountWhileWaiting, [&](std::size_t sent) {
    counter.Add(delivered.Now(unacknowledged, sent));
  });
  std::optional<base::Error> write_failure;
  while (std::chrono::steady_clock::now() < end) {
    if (ctx.stop_requested()) return Fail(base::Canceled());
    auto written = wire::WriteRawChunk(**conn, chunk);
    if (!written) {
      // The receiver may have ended the stream on purpose: its closing
      // message below decides.
      write_failure = std::move(written).error();
      break;
    }
    counter.Add(delivered.AfterWrite(kChunkSize, std::chrono::steady_clock::now(), unacknowledged));
  }

  (void)(*conn)->CloseWrite();  // a failure shows in the read below
  auto closed = closeUpload(ctx, **conn, std::move(write_failure));
  if (closed) counter.Add(delivered.Now(unacknowledged));
  return closed;
}

}  // namespace wavetally::client
