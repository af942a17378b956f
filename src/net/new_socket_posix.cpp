#include <sys/socket.h>

#include <cerrno>

#include "net/new_socket.hpp"

namespace wavetally::net {

// The flags follow in calls of their own: between them the descriptor lacks
// close-on-exec, which only matters to a program that starts others meanwhile.

NewSocket OpenStreamSocket(int family) {
  Fd fd(::socket(family, SOCK_STREAM, 0));
  if (!fd.valid()) return {Fd(), errno};
  if (const int err = SetNonBlockingCloseOnExec(fd.get()); err != 0) return {Fd(), err};
  return {std::move(fd), 0};
}

Accepted AcceptStream(const Fd& listener) {
  Accepted a;
  a.peer.len = sizeof a.peer.addr;
  a.fd = Fd(::accept(listener.get(), reinterpret_cast<sockaddr*>(&a.peer.addr), &a.peer.len));
  if (a.fd.valid()) {
    a.err = SetNonBlockingCloseOnExec(a.fd.get());
    if (a.err == 0) return a;
    (void)a.fd.Close();  // unusable: the error says why
    a.status = IoStatus::Failed;
    return a;
  }
  a.err = errno;
  a.status = a.err == ECONNABORTED ? IoStatus::Interrupted : CallFailed(a.err).status;
  return a;
}

}  // namespace wavetally::net
