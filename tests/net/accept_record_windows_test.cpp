// The probe's verdict on the FD_ACCEPT record (accept_probe_windows.hpp) is
// what the program's own listeners see: a dual-stack socket with every event
// selected, accepted through AcceptStream, its record taken by TakeEvents.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "net/accept_probe_windows.hpp"
#include "net/address.hpp"
#include "net/dial.hpp"
#include "net/new_socket.hpp"
#include "net/socket_calls.hpp"
#include "net/socket_events_windows.hpp"
#include "support/wine_windows.hpp"

namespace wavetally::net {
namespace {

using testing::UnderWine;

TEST(AcceptRecord, ProbeFindsWhatAListenerSees) {
  const AcceptRecord verdict = ProbedAcceptRecord();
  ASSERT_NE(verdict, AcceptRecord::Unknown) << "the probe failed on loopback";

  Listening l = ListenOnAll(0);
  ASSERT_TRUE(l.fd.valid()) << l.step << ": " << l.err;
  SocketState& state = *l.fd.state();
  auto client = Dial("127.0.0.1:" + std::to_string(LocalPort(l.fd.get())), std::chrono::seconds(5));
  ASSERT_TRUE(client.has_value()) << client.error().text();
  // Set by the FD_ACCEPT, the only event a listener has.
  ASSERT_EQ(::WaitForSingleObject(state.io, 5000), WAIT_OBJECT_0);
  Accepted a = AcceptStream(l.fd);
  ASSERT_EQ(a.status, IoStatus::Done) << a.err;

  const StateLock lock(state);
  ASSERT_EQ(TakeEvents(state, l.fd.get(), nullptr), 0);
  const bool kept = (state.seen & FD_ACCEPT) != 0;
  EXPECT_EQ(verdict, kept ? AcceptRecord::Kept : AcceptRecord::Dropped);
  EXPECT_EQ(AcceptMayGoSilent(), !kept);
  // Wine's record is the one after which a listener can go silent.
  if (UnderWine()) {
    EXPECT_EQ(verdict, AcceptRecord::Dropped);
  }
}

}  // namespace
}  // namespace wavetally::net
