#include "net/accept_probe_windows.hpp"

#include <cstring>

#include "net/native_socket.hpp"
#include "net/socket_events_windows.hpp"

namespace wavetally::net {

namespace {

// How long the probe waits for the FD_ACCEPT of its own loopback connection.
constexpr DWORD kProbeWaitMs = 500;

// A socket of the probe's own, closed on every way out.
class ProbeSocket {
 public:
  explicit ProbeSocket(NativeSocket s) : s_(s) {}
  ~ProbeSocket() {
    if (s_ != InvalidSocket) (void)::closesocket(s_);
  }
  ProbeSocket(const ProbeSocket&) = delete;
  ProbeSocket& operator=(const ProbeSocket&) = delete;
  NativeSocket get() const { return s_; }
  bool valid() const { return s_ != InvalidSocket; }

 private:
  NativeSocket s_;
};

class ProbeEvent {
 public:
  ProbeEvent() : e_(::WSACreateEvent()) {}
  ~ProbeEvent() {
    if (e_ != WSA_INVALID_EVENT) ::WSACloseEvent(e_);
  }
  ProbeEvent(const ProbeEvent&) = delete;
  ProbeEvent& operator=(const ProbeEvent&) = delete;
  HANDLE get() const { return e_; }
  bool valid() const { return e_ != WSA_INVALID_EVENT; }

 private:
  HANDLE e_;
};

// Made the way OpenStreamSocket makes the program's sockets.
NativeSocket NewStream(int family) {
  return ::WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                      WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

// The loopback address of `family`, port 0.
int Loopback(int family, sockaddr_storage& ss) {
  ss = {};
  if (family == AF_INET6) {
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    in6.sin6_addr = in6addr_loopback;
    std::memcpy(&ss, &in6, sizeof in6);
    return sizeof in6;
  }
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::memcpy(&ss, &in, sizeof in);
  return sizeof in;
}

// Whether a connection is waiting on `s` now.
bool Waiting(NativeSocket s) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(s, &readable);
  timeval now{0, 0};
  return ::select(0, &readable, nullptr, nullptr, &now) != 0;  // an error counts as yes
}

AcceptRecord ProbeFamily(int family) {
  const ProbeEvent event;
  if (!event.valid()) return AcceptRecord::Unknown;
  const ProbeSocket listener(NewStream(family));
  if (!listener.valid()) return AcceptRecord::Unknown;
  sockaddr_storage addr;
  int len = Loopback(family, addr);
  auto* sa = reinterpret_cast<sockaddr*>(&addr);
  if (::bind(listener.get(), sa, len) != 0 || ::getsockname(listener.get(), sa, &len) != 0 ||
      ::listen(listener.get(), 1) != 0 ||
      ::WSAEventSelect(listener.get(), event.get(), FD_ACCEPT) != 0) {
    return AcceptRecord::Unknown;
  }
  const ProbeSocket client(NewStream(family));
  if (!client.valid()) return AcceptRecord::Unknown;
  u_long non_blocking = 1;
  if (::ioctlsocket(client.get(), static_cast<long>(FIONBIO), &non_blocking) != 0) {
    return AcceptRecord::Unknown;
  }
  if (::connect(client.get(), sa, len) != 0 && ::WSAGetLastError() != WSAEWOULDBLOCK) {
    return AcceptRecord::Unknown;
  }
  // FD_ACCEPT recorded: the only event selected.
  if (::WaitForSingleObject(event.get(), kProbeWaitMs) != WAIT_OBJECT_0) {
    return AcceptRecord::Unknown;
  }
  {
    const ProbeSocket accepted(::accept(listener.get(), nullptr, nullptr));
    if (!accepted.valid()) return AcceptRecord::Unknown;
  }
  WSANETWORKEVENTS got{};
  if (::WSAEnumNetworkEvents(listener.get(), event.get(), &got) != 0) {
    return AcceptRecord::Unknown;
  }
  // A stranger's connection to the port would have recorded one anew.
  if (Waiting(listener.get())) return AcceptRecord::Unknown;
  return (got.lNetworkEvents & FD_ACCEPT) != 0 ? AcceptRecord::Kept : AcceptRecord::Dropped;
}

AcceptRecord Probe() noexcept {
  if (StartWinsock() != 0) return AcceptRecord::Unknown;
  const AcceptRecord found = ProbeFamily(AF_INET);
  // A host without IPv4 loopback may still have IPv6's.
  return found != AcceptRecord::Unknown ? found : ProbeFamily(AF_INET6);
}

}  // namespace

AcceptRecord ProbedAcceptRecord() noexcept {
  static const AcceptRecord found = Probe();
  return found;
}

}  // namespace wavetally::net
