// One throughput stream each way. A download counts what the receiver sends
// until it closes; an upload sends one random chunk over and over until the
// end time, half-closes, counts what the receiver acknowledges until the
// last byte, and reads the receiver's closing message.
#include <chrono>
#include <memory>
#include <optional>
#include <span>

#include "base/context.hpp"
#include "base/deadline.hpp"
#include "base/random.hpp"
#include "base/text.hpp"
#include "client/byte_counter.hpp"
#include "client/connect.hpp"
#include "client/delivered_bytes.hpp"
#include "client/phases.hpp"
#include "client/time_math.hpp"
#include "wire/frame.hpp"

namespace wavetally::client {

using base::Fail;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadBufferSize = 128 * 1024;
constexpr std::size_t kChunkSize = 64 * 1024;
// How often an upload that waits (for room in its send buffer, or after the
// half-close for the last acknowledgement) counts what the receiver has
// acknowledged meanwhile; also how close the phase's last count comes to the
// moment the last byte was acknowledged.
constexpr std::chrono::milliseconds kCountWhileWaiting{10};
// Once every byte is acknowledged the figure is final; the receiver's reply
// is still awaited this long (or the silence limit, if shorter), as it may
// be an error.
constexpr std::chrono::seconds kFinalReplyWait{5};

// Sends the stream request and waits for "ready".
base::Result<void> openStream(net::Conn& conn, const Config& cfg, const wire::Message& request,
                              std::string_view send_step) {
  if (auto sent = wire::WriteMessage(conn, request); !sent) {
    return Fail(base::Wrap(send_step, std::move(sent).error()));
  }
  expectWithinSilenceLimit(conn, cfg);
  auto reply = wire::ReadMessage(conn);
  if (!reply) return Fail(base::Wrap("read ready", std::move(reply).error()));
  if (reply->Type == wire::TypeReady) return {};
  if (reply->Type == wire::TypeError) {
    return Fail(
        base::MakeError(fmt::format("server error: {}", base::Bounded(reply->Error->Message))));
  }
  return Fail(base::MakeError(fmt::format("expected ready, got {}", reply->Type)));
}

// The receiver's closing message: an "error" fails the stream, any other
// message ends it well.
base::Result<void> closingVerdict(const wire::Message& closing) {
  if (closing.Type != wire::TypeError) return {};
  return Fail(base::MakeError(
      fmt::format("server error at upload end: {}", base::Bounded(closing.Error->Message))));
}

// One upload connection's count of what the receiver acknowledged, with
// the moment it last moved: the receiver may go SilenceLimit without
// progress, after which the connection's next write or read times out.
class UploadCount {
 public:
  UploadCount(net::Conn& conn, ByteCounter& counter, const Config& cfg)
      : conn_(conn), counter_(counter), silence_(cfg.SilenceLimit) {
    Heard(Clock::now());
  }

  void AfterWrite(std::size_t n) {
    const auto now = Clock::now();
    Note(delivered_.AfterWrite(n, now, Unacknowledged{conn_}), now);
  }
  void Now() { Note(delivered_.Now(Unacknowledged{conn_}), Clock::now()); }
  void HalfClosed() { delivered_.HalfClosed(); }
  bool AllDelivered() const { return delivered_.AllDelivered(); }
  bool Blind() const { return delivered_.Blind(); }

 private:
  struct Unacknowledged {
    net::Conn& conn;
    base::Result<std::size_t> operator()() const { return conn.UnacknowledgedBytes(); }
  };

  // Only a count that moved is added: an unchanged one would only take room
  // in the history, and only progress pushes the silence limit back.
  void Note(std::int64_t fresh, Clock::time_point now) {
    if (fresh <= 0) return;
    counter_.Add(fresh);
    Heard(now);
  }
  void Heard(Clock::time_point now) {
    const auto limit = base::AddSaturating(now, silence_);
    conn_.SetWriteDeadline(limit);
    conn_.SetReadDeadline(limit);
  }

  net::Conn& conn_;
  ByteCounter& counter_;
  const std::chrono::nanoseconds silence_;
  DeliveredBytes delivered_;
};

// Writes the chunk over and over until `end`, counting as it goes, also
// every kCountWhileWaiting while a write waits for room. Fails with the
// write's error or, between writes, with the cancellation.
base::Result<void> sendUntil(const base::StopToken& ctx, net::Conn& conn, std::string_view chunk,
                             Clock::time_point end, UploadCount& count) {
  std::size_t offset = 0;  // how much of the chunk the current write handed over
  for (auto now = Clock::now(); now < end; now = Clock::now()) {
    if (ctx.StopRequested()) return Fail(base::Canceled());
    auto written = wire::WriteRawChunkUntil(conn, chunk.substr(offset),
                                            std::min(end, now + kCountWhileWaiting));
    if (!written) return Fail(std::move(written).error());
    offset = (offset + *written) % chunk.size();
    count.AfterWrite(*written);
  }
  return {};
}

// After the half-close: follows the acknowledgements until every data byte
// is delivered or something arrives; what arrived is read by the caller.
base::Result<void> awaitDelivery(net::Conn& conn, UploadCount& count) {
  for (;;) {
    count.Now();
    if (count.AllDelivered() || count.Blind()) return {};
    auto readable = conn.WaitReadable(Clock::now() + kCountWhileWaiting);
    if (!readable) return Fail(std::move(readable).error());
    if (*readable) {
      count.Now();
      return {};
    }
  }
}

// The end of an upload that wrote cleanly: the count goes on until the last
// byte is acknowledged, then the receiver's closing message decides. A
// failed read stands as the end only once every byte was acknowledged (or,
// where the platform cannot tell, when the receiver ended the stream in
// order): a receiver that vanished mid-stream is no measurement.
base::Result<void> finishUpload(const base::StopToken& ctx, net::Conn& conn, UploadCount& count,
                                const Config& cfg) {
  count.HalfClosed();
  auto followed = awaitDelivery(conn, count);
  const bool final = followed && count.AllDelivered() && !count.Blind();
  if (final) {
    const std::chrono::nanoseconds wait =
        std::min<std::chrono::nanoseconds>(kFinalReplyWait, cfg.SilenceLimit);
    conn.SetReadDeadline(base::AddSaturating(Clock::now(), wait));
  }
  base::Result<wire::Message> closing =
      followed ? wire::ReadMessage(conn) : Fail(std::move(followed).error());
  if (closing) return closingVerdict(*closing);
  if (ctx.StopRequested()) return Fail(base::Canceled());
  if (final) return {};
  if (!count.Blind()) count.Now();  // the last acknowledgement may have come with the end
  if (count.AllDelivered() && !count.Blind()) return {};
  if (count.Blind() && base::Is(closing.error(), base::ErrorKind::EndOfStream)) return {};
  return Fail(base::Wrap("read upload_done", std::move(closing).error()));
}

// The end of an upload whose write failed: the receiver may have ended the
// stream on purpose, and its closing message decides; without one the write
// failure stands.
base::Result<void> finishFailedUpload(const base::StopToken& ctx, net::Conn& conn,
                                      base::Error write_failure) {
  if (!base::Is(write_failure, base::ErrorKind::Timeout)) {
    auto closing = wire::ReadMessage(conn);
    if (closing) return closingVerdict(*closing);
  }
  if (ctx.StopRequested()) return Fail(base::Canceled());
  return Fail(base::Wrap("upload write", std::move(write_failure)));
}

}  // namespace

base::Result<void> downloadStream(base::StopToken ctx, ByteCounter& counter, Config cfg) {
  auto conn = dial(ctx, cfg);
  if (!conn) return Fail(std::move(conn).error());
  (*conn)->AbortOnStop(ctx);

  const auto request = wire::NewDownloadStream(WholeMillis(cfg.TestDuration));
  if (auto open = openStream(**conn, cfg, request, "send download_stream"); !open) return open;
  counter.Start();  // the data follows the go-ahead at once

  const auto buf = std::make_unique_for_overwrite<char[]>(kReadBufferSize);
  for (;;) {
    expectWithinSilenceLimit(**conn, cfg);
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

base::Result<void> uploadStream(base::StopToken ctx, ByteCounter& counter, Config cfg) {
  auto conn = dial(ctx, cfg);
  if (!conn) return Fail(std::move(conn).error());
  (*conn)->AbortOnStop(ctx);

  const auto request = wire::NewUploadStream(WholeMillis(cfg.TestDuration));
  if (auto open = openStream(**conn, cfg, request, "send upload_stream"); !open) return open;
  counter.Start();

  const auto block = std::make_unique_for_overwrite<char[]>(kChunkSize);
  (void)base::FillRandom(std::span(block.get(), kChunkSize));  // sent as it is either way
  const std::string_view chunk(block.get(), kChunkSize);

  const auto end = base::AddSaturating(Clock::now(), cfg.TestDuration);
  (*conn)->HoldPartialSegments(true);  // whole segments only; the half-close sends the rest
  UploadCount count(**conn, counter, cfg);
  auto sent = sendUntil(ctx, **conn, chunk, end, count);
  if (!sent && base::Is(sent.error(), base::ErrorKind::Canceled)) return sent;

  (void)(*conn)->CloseWrite();  // a failure shows in what follows
  if (!sent) return finishFailedUpload(ctx, **conn, std::move(sent).error());
  return finishUpload(ctx, **conn, count, cfg);
}

}  // namespace wavetally::client
