#include <sys/socket.h>

#include <cerrno>

#include "net/new_socket.hpp"

namespace wavetally::net {

// The flags are set by the call itself: no moment in which a fork and exec
// on another thread could inherit the socket, and no extra system calls.

NewSocket OpenStreamSocket(int family) {
  Fd fd(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return {Fd(), errno};
  return {std::move(fd), 0};
}

Accepted AcceptStream(const Fd& listener) {
  Accepted a;
  a.peer.len = sizeof a.peer.addr;
  a.fd = Fd(::accept4(listener.get(), reinterpret_cast<sockaddr*>(&a.peer.addr), &a.peer.len,
                      SOCK_NONBLOCK | SOCK_CLOEXEC));
  if (a.fd.valid()) return a;
  a.err = errno;
  a.status = a.err == ECONNABORTED ? IoStatus::Interrupted : CallFailed(a.err).status;
  return a;
}

}  // namespace wavetally::net
