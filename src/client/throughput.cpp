// A throughput phase: ParallelStreams streams at once into one counter, an
// optional live-rate printer, and the rate between the warm-up mark and the
// end of the duration (or of the last stream, if that came first).
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "base/context.hpp"
#include "base/deadline.hpp"
#include "base/joining_thread.hpp"
#include "client/phases.hpp"
#include "client/progress.hpp"
#include "client/time_math.hpp"
#include "stats/stats.hpp"

namespace wavetally::client {

using base::Fail;

namespace {

using StreamFn = base::Result<void> (*)(base::StopToken, ByteCounter&, Config);

struct PhaseKind {
  std::string_view title;  // in the header line
  std::string_view label;  // in error prefixes and live lines
  StreamFn stream;
};

constexpr PhaseKind kDownload{"Download", "download", &downloadStream};
constexpr PhaseKind kUpload{"Upload", "upload", &uploadStream};

// Stream errors in the order they happened; the first one is the phase's.
class ErrorQueue {
 public:
  void Put(base::Error err) {
    std::lock_guard lock(mu_);
    if (!first_) first_ = std::move(err);
  }
  std::optional<base::Error> First() {
    std::lock_guard lock(mu_);
    return first_;
  }

 private:
  std::mutex mu_;
  std::optional<base::Error> first_;
};

// When the phase's last stream returned, on the counter's clock; 0 while
// none has.
class LastStreamEnd {
 public:
  void Note(double seconds) {
    std::lock_guard lock(mu_);
    seconds_ = std::max(seconds_, seconds);
  }
  double Seconds() {
    std::lock_guard lock(mu_);
    return seconds_;
  }

 private:
  std::mutex mu_;
  double seconds_ = 0;
};

// Closed once when the phase's streams have all ended.
class StopSignal {
 public:
  void Close() {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    cv_.notify_all();
  }
  // Waits until `t`, the close or a stop request; true if closed or stopped.
  bool WaitUntil(base::StopToken ctx, std::chrono::steady_clock::time_point t) {
    std::unique_lock lock(mu_);
    return base::WaitUnlessStopped(cv_, lock, ctx, t, [this] { return closed_; }) ||
           ctx.StopRequested();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool closed_ = false;
};

// Prints the live rate every 500 ms until the stop signal, the cancellation
// or the phase length plus 2 s. The phase does not wait for it, so it owns
// shares of everything it touches.
void progressTicker(base::StopToken ctx, std::shared_ptr<StopSignal> stop, std::string_view label,
                    std::shared_ptr<ByteCounter> counter, std::chrono::nanoseconds phase) {
  using namespace std::chrono_literals;
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = base::AddSaturating(base::AddSaturating(start, phase), 2s);
  for (auto tick = start + 500ms;; tick += 500ms) {
    if (stop->WaitUntil(ctx, tick)) return;
    if (std::chrono::steady_clock::now() > deadline) return;
    progressOut().Printf("  {} live: {:.2f} Mbps\n", label, counter->CurrentMbps(1.0));
  }
}

base::Result<double> runPhase(base::StopToken ctx, const Config& cfg, const PhaseKind& kind) {
  if (cfg.Verbose) {
    progressOut().Printf("\u2192 {} phase: {} streams \u00d7 {:.0f}s (warm-up {:.0f}s)\n",
                         kind.title, cfg.ParallelStreams, Seconds(cfg.TestDuration),
                         Seconds(cfg.WarmupDuration));
  }
  const std::shared_ptr<ByteCounter> counter = NewByteCounter();
  ErrorQueue errors;
  LastStreamEnd last_end;
  {
    std::vector<base::JoiningThread> streams;
    for (std::int64_t i = 0; i < cfg.ParallelStreams; ++i) {
      // Starting thousands of streams takes a while: a Ctrl-C stops the
      // starting too, not only the streams already running.
      if (ctx.StopRequested()) {
        errors.Put(base::Canceled());
        break;
      }
      try {
        streams.emplace_back([&, i] {
          auto done = kind.stream(ctx, *counter, cfg);
          last_end.Note(counter->Elapsed());
          if (!done) {
            errors.Put(base::Wrapf(std::move(done).error(), "{} stream {}", kind.label, i));
          }
        });
      } catch (const std::exception& e) {
        // No more threads to be had: this stream fails, the started ones run out.
        errors.Put(
            base::MakeError(fmt::format("{} stream {}: start task: {}", kind.label, i, e.what())));
        break;
      }
    }

    auto stop = std::make_shared<StopSignal>();
    if (cfg.Verbose) {
      try {
        std::thread(progressTicker, ctx, stop, kind.label, counter, cfg.TestDuration).detach();
      } catch (const std::system_error&) {
        // Live lines are a nicety; the phase runs without them.
      }
    }
    for (auto& s : streams)
      s.Join();
    stop->Close();
  }

  if (auto first = errors.First()) return Fail(std::move(*first));
  // The phase runs from its first stream's go-ahead for the duration the
  // streams asked for, unless the receiver ended them all sooner; data still
  // queued at its end arrives later, over a tail as long as the send buffers
  // hold, and is left out with its time. Every second up to the end counts,
  // also one in which nothing moved.
  const stats::Stretch after = counter->PhaseStretch(Seconds(cfg.WarmupDuration),
                                                     Seconds(cfg.TestDuration), last_end.Seconds());
  return stats::Mbps(after.Bytes, after.Seconds);
}

}  // namespace

base::Result<double> runDownload(base::StopToken ctx, const Config& cfg) {
  return runPhase(std::move(ctx), cfg, kDownload);
}

base::Result<double> runUpload(base::StopToken ctx, const Config& cfg) {
  return runPhase(std::move(ctx), cfg, kUpload);
}

}  // namespace wavetally::client
