#include "delay_queue.hpp"

#include <cstring>

namespace wavetally::delay_line {

DelayQueue::DelayQueue(Clock::duration delay, std::size_t limit_bytes, std::size_t max_packet)
    : delay_(delay),
      limit_(limit_bytes),
      capacity_(limit_bytes + max_packet),
      // Not value-initialised: pages are touched only as the queue fills.
      ring_(new std::byte[capacity_]) {}

std::size_t DelayQueue::Place(std::size_t size) const {
  if (held_.empty()) return 0;
  const Held& first = held_.front();
  const Held& last = held_.back();
  const std::size_t end = last.offset + last.size;
  if (last.offset >= first.offset && end + size <= capacity_) return end;
  // Wrapped, or no room left before the end of the ring: start over at 0
  // (free up to the oldest packet, or up to where the wrapped ones end).
  return last.offset >= first.offset ? 0 : end;
}

bool DelayQueue::Push(std::span<const std::byte> packet, Clock::time_point arrival) {
  if (packet.size() > limit_ - bytes_) {
    ++drops_;
    return false;
  }
  const std::size_t offset = Place(packet.size());
  std::memcpy(ring_.get() + offset, packet.data(), packet.size());
  held_.push_back(Held{offset, packet.size(), arrival + delay_});
  bytes_ += packet.size();
  return true;
}

std::span<const std::byte> DelayQueue::Front() const {
  const Held& first = held_.front();
  return {ring_.get() + first.offset, first.size};
}

void DelayQueue::Pop() {
  bytes_ -= held_.front().size;
  held_.pop_front();
}

LossDraw::LossDraw(double share, std::uint64_t seed, std::uint32_t stream) : share_(share) {
  // seed_seq's mixing is fixed by the standard, so a seed repeats anywhere.
  std::seed_seq seq{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32),
                    stream};
  rng_.seed(seq);
}

bool LossDraw::Lose() {
  if (share_ <= 0) return false;
  // The top 53 bits as a double in [0, 1): exact, and the same everywhere.
  const double u = static_cast<double>(rng_() >> 11) * 0x1.0p-53;
  return u < share_;
}

}  // namespace wavetally::delay_line
