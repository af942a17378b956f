#include <algorithm>
#include <climits>
#include <cstring>

#include "net/accept_probe_windows.hpp"
#include "net/new_socket.hpp"
#include "net/socket_calls.hpp"
#include "net/socket_events_windows.hpp"

namespace wavetally::net {

namespace {

// Winsock counts in int.
int Clamped(std::size_t size) {
  return static_cast<int>(std::min<std::size_t>(size, INT_MAX));
}

IoResult Transferred(int n) {
  if (n != SOCKET_ERROR) return {IoStatus::Done, static_cast<std::size_t>(n), 0};
  return CallFailed(::WSAGetLastError());
}

// The IPv6 stack is missing or switched off on this host.
bool NoIPv6(int err) {
  return err == WSAEAFNOSUPPORT || err == WSAEPROTONOSUPPORT || err == WSAEPFNOSUPPORT ||
         err == WSAEADDRNOTAVAIL;
}

void SetInt(NativeSocket s, int level, int name, int value) {
  (void)::setsockopt(s, level, name, reinterpret_cast<const char*>(&value), sizeof value);
}

Listening BindAndListen(int family, std::uint16_t port) {
  NewSocket s = OpenStreamSocket(family);
  if (!s.fd.valid()) return {Fd(), s.err, "socket"};
  // Neither SO_REUSEADDR nor SO_EXCLUSIVEADDRUSE. The first would let
  // another socket bind the port while we listen. The second keeps the port
  // from being bound again until every connection accepted on it is over: a
  // receiver restarted after Ctrl-C would fail to start while a client's
  // connection to the old one lingers ("Using SO_REUSEADDR and
  // SO_EXCLUSIVEADDRUSE"). Since Windows Server 2003 the default already
  // refuses a second bind of a port bound to the wildcard address, with or
  // without SO_REUSEADDR, to this user and to others alike.
  sockaddr_storage ss{};
  int len = 0;
  if (family == AF_INET6) {
    SetInt(s.fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, 0);
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    in6.sin6_addr = in6addr_any;
    in6.sin6_port = htons(port);
    std::memcpy(&ss, &in6, sizeof in6);
    len = sizeof in6;
  } else {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_ANY);
    in.sin_port = htons(port);
    std::memcpy(&ss, &in, sizeof in);
    len = sizeof in;
  }
  if (::bind(s.fd.get(), reinterpret_cast<const sockaddr*>(&ss), len) != 0) {
    return {Fd(), ::WSAGetLastError(), "bind"};
  }
  if (::listen(s.fd.get(), SOMAXCONN) != 0) return {Fd(), ::WSAGetLastError(), "listen"};
  (void)ProbedAcceptRecord();  // made by the first listener, before its first accept
  return {std::move(s.fd), 0, ""};
}

}  // namespace

IoResult CallFailed(int err) {
  if (err == WSAEINTR) return {IoStatus::Interrupted, 0, err};
  if (err == WSAEWOULDBLOCK) return {IoStatus::WouldBlock, 0, err};
  return {IoStatus::Failed, 0, err};
}

// A recv that would block ends the readable level that FD_READ began.
IoResult Receive(const Fd& s, std::span<char> buf) {
  const LevelUse level(s.state(), FD_READ);
  const IoResult r = Transferred(::recv(s.get(), buf.data(), Clamped(buf.size()), 0));
  if (r.status == IoStatus::WouldBlock) level.WouldBlock();
  return r;
}

// Windows raises no signal on a send to a closed connection. A send that
// would block ends the writable level: FD_WRITE comes again once there is
// room.
IoResult Send(const Fd& s, std::string_view data) {
  const LevelUse level(s.state(), FD_WRITE);
  const IoResult r = Transferred(::send(s.get(), data.data(), Clamped(data.size()), 0));
  if (r.status == IoStatus::WouldBlock) level.WouldBlock();
  return r;
}

int ShutdownWrite(NativeSocket s) {
  return ::shutdown(s, SD_SEND) == 0 ? 0 : ::WSAGetLastError();
}

// A shutdown does not end a wait on the socket here; the cancel event does,
// and it is set first, so a wait that starts meanwhile ends at once too.
int ShutdownBoth(const Fd& s) {
  const int cancel_err = CancelWaits(s.state());
  if (::shutdown(s.get(), SD_BOTH) != 0) return ::WSAGetLastError();
  return cancel_err;
}

namespace {

// While a connect is under way, its FD_CONNECT ends a wait for writing.
void SetConnecting(SocketState* state, bool on) {
  if (state == nullptr) return;
  const StateLock lock(*state);
  state->connecting = on;
}

}  // namespace

IoResult StartConnect(const Fd& s, const SocketAddress& to) {
  SetConnecting(s.state(), true);
  if (::connect(s.get(), reinterpret_cast<const sockaddr*>(&to.addr), to.len) == 0) {
    SetConnecting(s.state(), false);
    return {};
  }
  const int err = ::WSAGetLastError();
  // A non-blocking connect goes on in the background: wait for it.
  if (err == WSAEWOULDBLOCK) return {IoStatus::WouldBlock, 0, err};
  SetConnecting(s.state(), false);
  return {IoStatus::Failed, 0, err};
}

// A connect's end comes with FD_CONNECT and its error, which the wait keeps;
// SO_ERROR is asked only where the wait ended otherwise.
int ConnectError(const Fd& s) {
  if (SocketState* state = s.state()) {
    const StateLock lock(*state);
    state->connecting = false;
    if ((state->seen & FD_CONNECT) != 0) return state->connect_error;
  }
  int err = 0;
  int len = sizeof err;
  if (::getsockopt(s.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0) {
    err = ::WSAGetLastError();
  }
  return err;
}

Listening ListenOnAll(std::uint16_t port) {
  Listening l = BindAndListen(AF_INET6, port);
  if (!l.fd.valid() && NoIPv6(l.err)) l = BindAndListen(AF_INET, port);
  return l;
}

// Windows cannot stop a socket listening short of closing it, and a shutdown
// ends no wait on it: the cancel event ends the waiting accept, whose thread
// then closes the socket as it leaves.
int StopListening(const Fd& s) {
  return CancelWaits(s.state());
}

bool ShortOfResources(int err) {
  return err == WSAEMFILE || err == WSAENOBUFS || err == ERROR_NOT_ENOUGH_MEMORY ||
         err == ERROR_OUTOFMEMORY || err == ERROR_NO_SYSTEM_RESOURCES;
}

// Non-blocking and not inherited. Switching to non-blocking is allowed also
// while an event selection is in force (only the way back is refused), as
// on a socket that accept hands over with the listener's.
int SetNonBlockingCloseOnExec(NativeSocket s) {
  u_long on = 1;
  // FIONBIO is an unsigned code that the call takes as a long.
  if (::ioctlsocket(s, static_cast<long>(FIONBIO), &on) != 0) return ::WSAGetLastError();
  // Best effort: a socket of a layered service provider may refuse, and this
  // program starts no other.
  (void)::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  return 0;
}

}  // namespace wavetally::net
