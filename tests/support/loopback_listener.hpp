// Bare TCP sockets on 127.0.0.1 at a port the kernel picked, for tests that
// need a port held with no receiver behind it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace wavetally::testing {

struct LoopbackListener {
  int fd = -1;  // -1 when the socket could not be bound (or put to listening)
  std::uint16_t port = 0;
};

// Bound but not listening: a connect to the port is refused.
inline LoopbackListener BindOnLoopback() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return {};
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return {};
  }
  return {fd, ntohs(addr.sin_port)};
}

// `backlog` 0 lets a test fill the accept queue with a connection or two.
inline LoopbackListener ListenOnLoopback(int backlog) {
  LoopbackListener bound = BindOnLoopback();
  if (bound.fd >= 0 && ::listen(bound.fd, backlog) != 0) {
    ::close(bound.fd);
    return {};
  }
  return bound;
}

}  // namespace wavetally::testing
