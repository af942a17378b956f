// Whether a listener on this socket layer can be left silent, so that waits
// for it must also ask select now and then (AcceptRescues in
// socket_events_windows.hpp).
//
// Winsock keeps an FD_ACCEPT in the record until WSAEnumNetworkEvents takes
// it: an accept re-enables recording, it does not clear the record. So on
// Windows an accept that would block right after an FD_ACCEPT was taken is
// normal (the FD_ACCEPT was recorded by an accept that left connections
// waiting, and later accepts took them), and that accept has re-enabled
// recording. Wine instead drops FD_ACCEPT from the record when an accept
// succeeds; there an FD_ACCEPT followed by an accept that would block was
// recorded after its connection was gone, and Wine then records none again.
//
// The probe tells the two apart on a loopback listener of its own: an
// FD_ACCEPT recorded, its connection accepted, then the record read.
#pragma once

namespace wavetally::net {

enum class AcceptRecord {
  Kept,     // as documented: nothing is lost
  Dropped,  // the accept cleared it (Wine): an FD_ACCEPT may come late
  Unknown,  // the probe could not tell; treated as Dropped
};

// What the probe found, probed on the first call (BindAndListen makes it,
// before any accept) and kept for the process. Thread-safe; the probe takes
// a few milliseconds and waits at most half a second on each loopback it
// tries (IPv4, then IPv6 if that fails).
AcceptRecord ProbedAcceptRecord() noexcept;

// Where an FD_ACCEPT may be followed by silence: anywhere the record was not
// seen kept.
inline bool AcceptMayGoSilent() noexcept {
  return ProbedAcceptRecord() != AcceptRecord::Kept;
}

}  // namespace wavetally::net
