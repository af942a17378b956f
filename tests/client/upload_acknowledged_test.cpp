// How an upload counts and ends where the platform tells what the receiver
// has acknowledged (the Linux send-queue count): the count follows the
// acknowledgements, not the writes, and a failed end stands only once every
// byte was acknowledged. Built only where that count exists.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "client/phases.hpp"
#include "client/scripted_receiver.hpp"
#include "net/fd.hpp"
#include "support/emulator.hpp"
#include "support/wait_until.hpp"

namespace wavetally::client {
namespace {

using ::testing::MatchesRegex;

constexpr std::size_t kChunk = 64 * 1024;

// The socket's TCP state, or -1 when the system does not tell it. The kernel
// fills as much of tcp_info as it has and says how much: the state counts
// only if the length returned reaches past it.
int TcpState(int fd) {
  tcp_info info{};
  socklen_t len = sizeof info;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return -1;
  if (len < offsetof(tcp_info, tcpi_state) + sizeof info.tcpi_state) return -1;
  return info.tcpi_state;
}

// qemu-user (7.2) takes TCP_INFO for an int option, as it takes every option
// of its level: it asks the kernel for 4 bytes and hands them over as an
// int in this processor's byte order. The state, the first byte, stays
// first only where that order is the host's: on big-endian MIPS it comes
// fourth, and what is read as the state is tcpi_probes. Seen on a socket
// that has not connected, whose state is TCP_CLOSE.
bool TcpStateUnreadable() {
  const net::Fd fd(::socket(AF_INET, SOCK_STREAM, 0));
  return fd.valid() && TcpState(fd.get()) != TCP_CLOSE;
}

// A receiver that reads slowly: all along, the count stays within what the
// receiver's kernel took in (read or still queued there), while far more
// sits written in the client's send buffer; and it moves while the writes
// wait for room.
TEST(UploadStream, CountsWhatTheReceiverAcknowledgedNotWhatWasWritten) {
  constexpr std::int64_t kReadSize = 16 * 1024;
  std::atomic<int> receiver_fd{-1};
  std::atomic<std::int64_t> read{0};
  std::atomic<bool> stop_reading{false};
  ScriptedReceiver rx([&](Peer& peer) {
    (void)peer.Read();
    peer.Send(wire::NewReady());
    receiver_fd = peer.conn().fd();
    std::vector<char> buf(kReadSize);
    while (!stop_reading.load()) {
      auto n = peer.conn().Read(buf);
      if (!n) return;
      read += static_cast<std::int64_t>(*n);
      std::this_thread::sleep_for(2ms);
    }
    peer.Send(wire::NewUploadDone(read + peer.Drain(), 0));
  });
  const auto counter = NewByteCounter();
  Config cfg = rx.ClientConfig();
  cfg.TestDuration = 400ms;
  std::thread upload([&] {
    auto done = uploadStream({}, *counter, cfg);
    EXPECT_TRUE(done.has_value()) << done.error().text();
  });
  ASSERT_TRUE(testing::WaitUntil([&] { return receiver_fd.load() >= 0; }));
  std::vector<std::int64_t> counts;
  const auto end = std::chrono::steady_clock::now() + 300ms;
  while (std::chrono::steady_clock::now() < end) {
    const std::int64_t counted = counter->Summary(0).Bytes;
    // What the receiver's kernel took in only grows, so taken after the
    // count it bounds it. Queued first, then read: a read in between is
    // counted twice, never missed; only one the script has not added up yet
    // is (kReadSize). Counting written bytes would overshoot by about the
    // client's whole send buffer.
    int queued = 0;
    ASSERT_EQ(::ioctl(receiver_fd.load(), FIONREAD, &queued), 0);
    const std::int64_t taken_in = queued + read.load();
    EXPECT_LE(counted, taken_in + kReadSize);
    if (counts.empty() || counts.back() != counted) counts.push_back(counted);
    std::this_thread::sleep_for(5ms);
  }
  stop_reading = true;
  upload.join();
  rx.Finish();
  EXPECT_GE(counts.size(), 4u) << "the count did not move while the writes waited";
}

// How an upload that wrote cleanly ends, by what the receiver does after the
// half-close. A failed or missing reply stands as the end only once every
// byte was acknowledged.
TEST(UploadStream, EndsByWhatWasAcknowledged) {
  const auto conn = std::string("127\\.0\\.0\\.1:[0-9]+->127\\.0\\.0\\.1:[0-9]+");
  struct Row {
    std::string name;
    AfterReady after_ready;
    std::string error;                      // a regular expression; empty: success
    bool waits_for_the_half_close = false;  // seen in the client's TCP state
  };
  const std::vector<Row> rows = {
      {"upload_done",
       [](Peer& p, const std::shared_future<void>&) { p.Send(wire::NewUploadDone(p.Drain(), 0)); },
       ""},
      {"no reply, every byte acknowledged",
       [](Peer& p, const std::shared_future<void>& over) {
         (void)p.Drain();
         (void)over.wait_for(10s);
       },
       ""},
      {"no reply, bytes unacknowledged",
       [](Peer&, const std::shared_future<void>& over) { (void)over.wait_for(10s); },
       "read upload_done: read tcp " + conn + ": i/o timeout"},
      {"reset, bytes unacknowledged",
       [](Peer& p, const std::shared_future<void>&) {
         const net::NativeSocket client = p.ClientSocket();
         EXPECT_TRUE(testing::WaitUntil([&] { return TcpState(client) == TCP_FIN_WAIT1; }))
             << "the client never half-closed";
         p.Reset();
       },
       "read upload_done: read tcp " + conn + ": connection reset by peer", true},
  };
  const bool state_unseen = testing::UnderQemuUser() && TcpStateUnreadable();
  for (const Row& row : rows) {
    if (row.waits_for_the_half_close && state_unseen) continue;
    SCOPED_TRACE(row.name);
    auto done = UploadAgainst(row.after_ready);
    if (row.error.empty()) {
      EXPECT_TRUE(done.has_value()) << done.error().text();
    } else {
      ASSERT_FALSE(done.has_value());
      EXPECT_THAT(done.error().text(), MatchesRegex(row.error));
    }
  }
  if (state_unseen) {
    GTEST_SKIP() << "qemu-user hands over TCP_INFO as an int: 4 bytes of tcp_info in this "
                    "processor's byte order, which on a big-endian one moves the TCP state out "
                    "of its place, so the reset after the client's half-close was left out";
  }
}

}  // namespace
}  // namespace wavetally::client
