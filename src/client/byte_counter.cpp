#include "client/byte_counter.hpp"

#include <algorithm>
#include <iterator>
#include <span>

#include "client/time_math.hpp"

namespace wavetally::client {
namespace {

ByteCounter::Clock::time_point SteadyNow() {
  return ByteCounter::Clock::now();
}

}  // namespace

ByteCounter::ByteCounter(NowFn now) : now_(now), start_(now()) {
  // Room for the longest history up front, so Add never reallocates (and
  // never copies the history) while it holds the lock.
  samples_.reserve(kMaxSamples + 1);
  samples_.push_back({0.0, 0});
}

double ByteCounter::SecondsSinceStart() const {
  return Seconds(now_() - start_);
}

void ByteCounter::Start() {
  std::lock_guard lock(mu_);
  // The history holds only the zero sample, which moves along.
  if (!started_) start_ = now_();
  started_ = true;
}

void ByteCounter::Add(std::int64_t bytes) {
  std::lock_guard lock(mu_);
  started_ = true;
  total_ += bytes;
  // The clock is read under the lock so that the history stays in time order.
  const stats::Sample sample{SecondsSinceStart(), total_};
  if (newest_off_stride_) {
    samples_.back() = sample;
  } else {
    samples_.push_back(sample);
  }
  newest_off_stride_ = ++additions_ % stride_ != 0;
  if (samples_.size() > kMaxSamples) Thin();
}

void ByteCounter::Thin() {
  // Sample i before the newest stands for addition i * stride_: keeping the
  // even ones leaves every (2 * stride_)-th, in place, with no allocation
  // under the lock. A newest sample at an odd place is off the new stride.
  const std::size_t last = samples_.size() - 1;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < last; i += 2)
    samples_[kept++] = samples_[i];
  samples_[kept++] = samples_[last];
  samples_.resize(kept);
  newest_off_stride_ = newest_off_stride_ || last % 2 == 1;
  stride_ *= 2;
}

stats::Stretch ByteCounter::Summary(double warmup_seconds, double end_seconds) const {
  std::vector<stats::Sample> snapshot;
  {
    std::lock_guard lock(mu_);
    snapshot = samples_;
  }
  // Times never decrease along the history; the zero sample always stays.
  const auto after_end =
      std::upper_bound(snapshot.begin() + 1, snapshot.end(), end_seconds,
                       [](double t, const stats::Sample& s) { return t < s.Seconds; });
  return stats::TrimWarmup(std::span(snapshot.begin(), after_end), warmup_seconds);
}

stats::Stretch ByteCounter::PhaseStretch(double warmup_seconds, double end_seconds,
                                         double streams_ended_seconds) const {
  const double from = std::max(warmup_seconds, 0.0);
  const double to = std::min(end_seconds, streams_ended_seconds);
  if (!(to > from)) return Summary(warmup_seconds, end_seconds);
  std::lock_guard lock(mu_);
  return {BytesAt(to) - BytesAt(from), to - from};
}

std::int64_t ByteCounter::BytesAt(double seconds) const {
  // The zero sample is always kept, so some sample lies at or before any
  // moment from the start on.
  const auto after =
      std::upper_bound(samples_.begin() + 1, samples_.end(), seconds,
                       [](double t, const stats::Sample& s) { return t < s.Seconds; });
  return std::prev(after)->Bytes;
}

double ByteCounter::Elapsed() const {
  std::lock_guard lock(mu_);
  return SecondsSinceStart();
}

double ByteCounter::CurrentMbps(double window_seconds) const {
  std::lock_guard lock(mu_);
  if (samples_.empty()) return 0.0;
  const stats::Sample& end = samples_.back();
  const double cutoff = std::max(end.Seconds - window_seconds, 0.0);
  // Times never decrease along the history, so the first sample at or after
  // the cutoff is found by bisection: the lock is held briefly even when the
  // history is full and the streams are waiting to add.
  auto base = std::lower_bound(samples_.begin(), samples_.end(), cutoff,
                               [](const stats::Sample& s, double t) { return s.Seconds < t; });
  if (base == samples_.end()) base = samples_.begin();
  return stats::Mbps(end.Bytes - base->Bytes, end.Seconds - base->Seconds);
}

std::shared_ptr<ByteCounter> NewByteCounter() {
  return NewByteCounter(&SteadyNow);
}

std::shared_ptr<ByteCounter> NewByteCounter(ByteCounter::NowFn now) {
  return std::make_shared<ByteCounter>(now);
}

}  // namespace wavetally::client
