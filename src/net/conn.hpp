// A TCP connection over a non-blocking socket. Every operation tries its
// system call first and only on EAGAIN waits in poll for the time left to its
// deadline, so the fast path stays one system call per chunk and deadlines
// are exact.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/byte_stream.hpp"
#include "base/result.hpp"
#include "base/stop.hpp"
#include "net/errors.hpp"
#include "net/fd.hpp"
#include "net/native_socket.hpp"

namespace wavetally::net {

class Conn final : public base::ByteStream {
 public:
  using Clock = std::chrono::steady_clock;
  // The deadline value that means "none".
  static constexpr Clock::time_point NoDeadline = Clock::time_point::max();

  // Takes ownership of a connected, non-blocking socket.
  explicit Conn(Fd fd);
  // The same, with the peer's address text already known (from accept: a
  // peer that has reset since has no address to ask the socket for).
  Conn(Fd fd, std::string remote);
  ~Conn() override;
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Between one byte and buf.size() bytes; base::EndOfStream() on an orderly
  // end, a Timeout error once the read deadline has passed (at once, before
  // any system call), a Closed error after Abort or Close.
  base::Result<std::size_t> Read(std::span<char> buf) override;
  // Like Read, for data that is only counted: the kernel discards up to
  // buf.size() bytes instead of copying them out (buf is only written where
  // the platform cannot discard).
  base::Result<std::size_t> ReadDiscard(std::span<char> buf);
  // All of `data`, looping over partial sends, or an error.
  base::Result<void> Write(std::string_view data) override;
  // Half-close: the peer reads end-of-stream; reading here goes on.
  base::Result<void> CloseWrite();
  // For bulk data only: while on, the kernel sends full-sized segments only
  // and keeps a partial one back until more data, the switch back off, a
  // half-close or the close (TCP_CORK). A 64 KiB write never fills whole
  // segments, so without this every write's last few bytes would leave as a
  // segment of their own and cost as much to carry as a full one. Turning it
  // off sends what is held at once. Best effort, and nothing where the
  // system has no cork: the bytes are the same either way.
  void HoldPartialSegments(bool on);
  // Like Write, but gives up waiting for room at `until` and returns how
  // much of `data` it handed over by then (possibly 0). For a bulk sender
  // that must look at something else while the send buffer is full: on a
  // slow link one write can wait a second or more.
  base::Result<std::size_t> WriteSome(std::string_view data, Clock::time_point until) override;
  // Waits until something can be read (data, the end of the stream or an
  // error, which the next Read reports) or `until` passes: true or false.
  // Consumes nothing. Fails like Read after Abort, Close or the read
  // deadline.
  base::Result<bool> WaitReadable(Clock::time_point until);

  // Safe from any thread: marks the connection closed and shuts both
  // directions down, which ends a blocked Read or Write at once with a Closed
  // error. The descriptor stays open until Close. Excluded from Close, so an
  // Abort that comes late does nothing instead of reaching a reused number.
  void Abort();
  // From now on a stop request on `stop` aborts this connection; replaces an
  // earlier watch. Owner only. The watch ends with Close (or destruction),
  // which waits for an abort in progress.
  void AbortOnStop(base::StopToken stop);
  // Ends the watch and releases the descriptor; later calls do nothing.
  // Owner only; Abort may still be called from other threads.
  base::Result<void> Close();

  // Absolute deadlines, owner thread only; NoDeadline clears. Setting one is
  // only a store: no system call.
  void SetReadDeadline(Clock::time_point t) { read_deadline_ = t; }
  void SetWriteDeadline(Clock::time_point t) { write_deadline_ = t; }
  // A Write that makes no progress for this long fails with a time-out;
  // zero means no limit.
  void SetWriteStallTimeout(std::chrono::nanoseconds d) { write_stall_ = d; }

  const std::string& LocalAddr() const { return local_; }
  const std::string& RemoteAddr() const { return remote_; }
  NativeSocket fd() const { return fd_.get(); }
  // Bytes written here that the peer has not acknowledged yet, sent or still
  // queued: what was written less this has reached the peer. An error where
  // the platform cannot tell.
  base::Result<std::size_t> UnacknowledgedBytes() const;

 private:
  base::Error OpFail(std::string_view op, base::Error cause) const;
  // The error of a socket call that failed, of the kind that `call` means.
  base::Error FailErrno(std::string_view op, SocketCall call, int err) const;
  // Waits until fd_ is writable (else readable) or `deadline` passes
  // (Timeout).
  base::Result<void> WaitReady(bool for_write, Clock::time_point deadline) const;
  base::Result<std::size_t> Receive(std::span<char> buf, bool discard);
  // Sends until all of `data` is gone or `until` passes; the bytes sent.
  base::Result<std::size_t> Send(std::string_view data, Clock::time_point until);

  struct AbortCall {
    Conn* conn;
    void operator()() const noexcept { conn->Abort(); }
  };

  Fd fd_;
  // Held by Abort and Close around their system calls: Abort never shuts
  // down a descriptor that Close has released.
  std::mutex close_mu_;
  std::atomic<bool> aborted_{false};
  std::atomic<bool> closed_{false};
  std::optional<base::StopCallback<AbortCall>> watch_;
  Clock::time_point read_deadline_ = NoDeadline;
  Clock::time_point write_deadline_ = NoDeadline;
  std::chrono::nanoseconds write_stall_{0};
  // Set once the kernel refuses to discard received data for this socket.
  bool no_discard_ = false;
  // Every byte handed to the kernel; for UnacknowledgedBytes where the
  // kernel does not count what waits in its send buffer.
  std::uint64_t written_ = 0;
  std::string local_;
  std::string remote_;
};

}  // namespace wavetally::net
