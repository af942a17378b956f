#include "net/conn.hpp"

#include <algorithm>
#include <utility>

#include "base/deadline.hpp"
#include "net/address.hpp"
#include "net/discard.hpp"
#include "net/errors.hpp"
#include "net/send_queue.hpp"
#include "net/socket_calls.hpp"
#include "net/socket_options.hpp"
#include "net/wait.hpp"

namespace wavetally::net {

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

base::Error Conn::FailErrno(std::string_view op, SocketCall call, int err) const {
  // After an abort the socket reports EPIPE, ECONNRESET and the like; what
  // the caller needs to know is that the connection was closed here.
  if (aborted_.load(std::memory_order_relaxed)) return OpFail(op, ClosedError());
  return OpFail(op, CallError(call, err));
}

base::Result<void> Conn::WaitReady(bool for_write, Clock::time_point deadline) const {
  WaitItem item{&fd_, for_write};
  auto ready = WaitUntil(std::span(&item, 1), deadline);
  if (!ready) return base::Fail(std::move(ready).error());
  if (*ready == 0) return base::Fail(TimeoutError());
  return {};  // ready, hung up or failed: the next call tells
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
    const IoResult r = discard ? ReceiveDiscard(fd_, buf, no_discard_) : net::Receive(fd_, buf);
    switch (r.status) {
      case IoStatus::Done:
        if (r.count > 0) return r.count;
        // A shutdown by Abort also reads as an end; a cancelled transfer must fail.
        if (aborted_.load(std::memory_order_relaxed))
          return base::Fail(OpFail("read", ClosedError()));
        return base::Fail(base::EndOfStream());
      case IoStatus::Interrupted:
        continue;
      case IoStatus::Failed:
        return base::Fail(FailErrno("read", SocketCall::Receive, r.err));
      case IoStatus::WouldBlock:
        break;
    }
    if (auto waited = WaitReady(false, read_deadline_); !waited) {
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
    const IoResult r = net::Send(fd_, data);
    if (r.status == IoStatus::Done) {
      data.remove_prefix(r.count);
      written_ += r.count;
      if (stall_limited && !data.empty())
        stall_deadline = base::AddSaturating(Clock::now(), write_stall_);
      continue;
    }
    if (r.status == IoStatus::Interrupted) continue;
    if (r.status == IoStatus::Failed)
      return base::Fail(FailErrno("write", SocketCall::Send, r.err));
    const Clock::time_point deadline = std::min(write_deadline_, stall_deadline);
    const Clock::time_point wait_until = std::min(deadline, until);
    if (auto waited = WaitReady(true, wait_until); !waited) {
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
  if (auto waited = WaitReady(false, wait_until); !waited) {
    if (wait_until < read_deadline_ && base::Is(waited.error(), base::ErrorKind::Timeout)) {
      return false;
    }
    return base::Fail(OpFail("read", std::move(waited).error()));
  }
  return true;
}

base::Result<void> Conn::CloseWrite() {
  if (closed_.load() || aborted_.load()) return base::Fail(OpFail("close", ClosedError()));
  if (const int err = ShutdownWrite(fd_.get()); err != 0) {
    return base::Fail(FailErrno("close", SocketCall::Shutdown, err));
  }
  return {};
}

void Conn::HoldPartialSegments(bool on) {
  SetCork(fd_.get(), on);
}

void Conn::Abort() {
  const std::lock_guard lock(close_mu_);
  if (aborted_.exchange(true) || closed_.load()) return;
  (void)ShutdownBoth(fd_);  // best effort: the flag already fails later calls
}

void Conn::AbortOnStop(base::StopToken stop) {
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
  const IoResult r = CountUnacknowledged(fd_.get(), written_);
  if (r.status != IoStatus::Done)
    return base::Fail(FailErrno("send queue", SocketCall::Control, r.err));
  return r.count;
}

}  // namespace wavetally::net
