#include "net/conn.hpp"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <utility>

#include "base/deadline.hpp"
#include "net/address.hpp"
#include "net/errors.hpp"
#include "net/socket_options.hpp"

namespace wavetally::net {

namespace {

// ppoll's relative time-out for an absolute deadline; nullptr for none.
const timespec* TimeoutUntil(Conn::Clock::time_point deadline, timespec& ts) {
  if (deadline == Conn::NoDeadline) return nullptr;
  const auto left = std::max(deadline - Conn::Clock::now(), Conn::Clock::duration::zero());
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
  ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
  ts.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  return &ts;
}

// The errors by which a kernel says it cannot discard received data on this
// socket, as opposed to a failing connection.
bool Unsupported(int err) {
  return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP;
}

}  // namespace

Conn::Conn(Fd fd)
    : fd_(std::move(fd)), local_(LocalEndpoint(fd_.get())), remote_(RemoteEndpoint(fd_.get())) {}

Conn::Conn(Fd fd, std::string remote)
    : fd_(std::move(fd)), local_(LocalEndpoint(fd_.get())), remote_(std::move(remote)) {}

Conn::~Conn() {
  (void)Close();  // destructor: no caller left to tell
}

base::Error Conn::OpFail(std::string_view op, base::Error cause) const {
  return OpError(op, local_, remote_, std::move(cause));
}

base::Error Conn::FailErrno(std::string_view op, int err) const {
  // After an abort the socket reports EPIPE, ECONNRESET and the like; what
  // the caller needs to know is that the connection was closed here.
  if (aborted_.load(std::memory_order_relaxed)) return OpFail(op, ClosedError());
  return OpFail(op, ErrnoError(err));
}

base::Result<void> Conn::WaitReady(short events, Clock::time_point deadline) const {
  pollfd pfd{fd_.get(), events, 0};
  for (;;) {
    timespec ts{};
    const timespec* timeout = TimeoutUntil(deadline, ts);
    const int n = ::ppoll(&pfd, 1, timeout, nullptr);
    if (n > 0) return {};  // ready, hung up or failed: the next call tells
    if (n == 0) return base::Fail(TimeoutError());
    const int err = errno;  // before building the error, which may change it
    if (err != EINTR) return base::Fail(base::Wrap("ppoll", ErrnoError(err)));
  }
}

base::Result<std::size_t> Conn::Read(std::span<char> buf) {
  return Receive(buf, false);
}

base::Result<std::size_t> Conn::ReadDiscard(std::span<char> buf) {
  return Receive(buf, true);
}

base::Result<std::size_t> Conn::Receive(std::span<char> buf, bool discard) {
  for (;;) {
    if (aborted_.load(std::memory_order_relaxed)) return base::Fail(OpFail("read", ClosedError()));
    if (read_deadline_ != NoDeadline && Clock::now() >= read_deadline_) {
      return base::Fail(OpFail("read", TimeoutError()));
    }
    // MSG_TRUNC on a TCP socket drops the bytes in the kernel; the count
    // never exceeds buf.size().
    const int flags = discard && !no_discard_ ? MSG_TRUNC : 0;
    const ssize_t n = ::recv(fd_.get(), buf.data(), buf.size(), flags);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n == 0) {
      // A shutdown by Abort also reads as an end; a cancelled transfer must fail.
      if (aborted_.load(std::memory_order_relaxed))
        return base::Fail(OpFail("read", ClosedError()));
      return base::Fail(base::EndOfStream());
    }
    const int err = errno;
    if (err == EINTR) continue;
    if (flags != 0 && Unsupported(err)) {
      no_discard_ = true;
      continue;
    }
    if (err != EAGAIN && err != EWOULDBLOCK) return base::Fail(FailErrno("read", err));
    if (auto waited = WaitReady(POLLIN, read_deadline_); !waited) {
      return base::Fail(OpFail("read", std::move(waited).error()));
    }
  }
}

base::Result<void> Conn::Write(std::string_view data) {
  auto sent = Send(data, NoDeadline);
  if (!sent) return base::Fail(std::move(sent).error());
  return {};
}

base::Result<std::size_t> Conn::WriteSome(std::string_view data, Clock::time_point until) {
  return Send(data, until);
}

base::Result<std::size_t> Conn::Send(std::string_view data, Clock::time_point until) {
  const std::size_t size = data.size();
  const bool stall_limited = write_stall_ > std::chrono::nanoseconds::zero();
  Clock::time_point stall_deadline = NoDeadline;
  if (stall_limited) stall_deadline = base::AddSaturating(Clock::now(), write_stall_);
  while (!data.empty()) {
    if (aborted_.load(std::memory_order_relaxed)) return base::Fail(OpFail("write", ClosedError()));
    if (write_deadline_ != NoDeadline && Clock::now() >= write_deadline_) {
      return base::Fail(OpFail("write", TimeoutError()));
    }
    const ssize_t n = ::send(fd_.get(), data.data(), data.size(), MSG_NOSIGNAL);
    if (n >= 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      if (stall_limited && !data.empty())
        stall_deadline = base::AddSaturating(Clock::now(), write_stall_);
      continue;
    }
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EAGAIN && err != EWOULDBLOCK) return base::Fail(FailErrno("write", err));
    const Clock::time_point deadline = std::min(write_deadline_, stall_deadline);
    const Clock::time_point wait_until = std::min(deadline, until);
    if (auto waited = WaitReady(POLLOUT, wait_until); !waited) {
      if (wait_until < deadline && base::Is(waited.error(), base::ErrorKind::Timeout)) break;
      return base::Fail(OpFail("write", std::move(waited).error()));
    }
  }
  return size - data.size();
}

base::Result<bool> Conn::WaitReadable(Clock::time_point until) {
  if (aborted_.load(std::memory_order_relaxed)) return base::Fail(OpFail("read", ClosedError()));
  if (read_deadline_ != NoDeadline && Clock::now() >= read_deadline_) {
    return base::Fail(OpFail("read", TimeoutError()));
  }
  const Clock::time_point wait_until = std::min(read_deadline_, until);
  if (auto waited = WaitReady(POLLIN, wait_until); !waited) {
    if (wait_until < read_deadline_ && base::Is(waited.error(), base::ErrorKind::Timeout)) {
      return false;
    }
    return base::Fail(OpFail("read", std::move(waited).error()));
  }
  return true;
}

base::Result<void> Conn::CloseWrite() {
  if (closed_.load() || aborted_.load()) return base::Fail(OpFail("close", ClosedError()));
  if (::shutdown(fd_.get(), SHUT_WR) != 0) return base::Fail(FailErrno("close", errno));
  return {};
}

void Conn::HoldPartialSegments(bool on) {
  SetCork(fd_.get(), on);
}

void Conn::Abort() {
  const std::lock_guard lock(close_mu_);
  if (aborted_.exchange(true) || closed_.load()) return;
  (void)::shutdown(fd_.get(), SHUT_RDWR);  // best effort: the flag already fails later calls
}

void Conn::AbortOnStop(std::stop_token stop) {
  watch_.reset();
  watch_.emplace(std::move(stop), AbortCall{this});
}

base::Result<void> Conn::Close() {
  // Outside the lock: ending the watch waits for a running Abort, which
  // takes the lock.
  watch_.reset();
  const std::lock_guard lock(close_mu_);
  if (closed_.exchange(true)) return {};
  aborted_.store(true);
  if (const int err = fd_.Close(); err != 0) return base::Fail(OpFail("close", ErrnoError(err)));
  return {};
}

base::Result<std::size_t> Conn::UnacknowledgedBytes() const {
  if (closed_.load()) return base::Fail(OpFail("send queue", ClosedError()));
  int queued = 0;
  if (::ioctl(fd_.get(), SIOCOUTQ, &queued) != 0) return base::Fail(FailErrno("send queue", errno));
  if (queued < 0) return base::Fail(FailErrno("send queue", EINVAL));
  return static_cast<std::size_t>(queued);
}

}  // namespace wavetally::net
