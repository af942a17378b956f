// A listening TCP socket on all interfaces: dual-stack [::]:port where the
// host has IPv6, plain IPv4 otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/result.hpp"
#include "net/conn.hpp"
#include "net/fd.hpp"
#include "net/waker.hpp"

namespace wavetally::net {

class Listener {
 public:
  // Listens on ":<port>"; port 0 picks a free port. Errors read like
  // "listen tcp :7878: bind: address already in use".
  static base::Result<std::unique_ptr<Listener>> Listen(std::uint16_t port);

  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // The next connection, with no-delay and keep-alive set. After Close (also
  // one that arrives while Accept waits) it fails with a ListenerClosed error.
  // One thread accepts at a time.
  base::Result<std::unique_ptr<Conn>> Accept();
  // True when the last failed Accept ran out of descriptors, buffers or
  // memory: retrying at once would only spin.
  bool LastAcceptShortOfResources() const { return short_of_resources_; }

  // Stops listening and wakes a waiting Accept. Safe from any thread; later
  // calls fail with "use of closed network connection".
  base::Result<void> Close();

  // The bound port; 0 once closed.
  std::uint16_t Port() const;
  // "[::]:7878" or "0.0.0.0:7878".
  const std::string& Addr() const { return addr_; }

 private:
  Listener(Fd fd, Waker waker);
  base::Result<std::unique_ptr<Conn>> AcceptOnce();
  base::Error Closed() const;
  bool IsClosed() const;

  Fd fd_;              // closed under mu_, by Close or by the last Accept to leave
  const Waker waker_;  // woken by Close
  std::string addr_;
  bool short_of_resources_ = false;

  mutable std::mutex mu_;
  bool closed_ = false;
  int accepting_ = 0;  // an Accept in progress keeps fd_ open until it leaves
};

}  // namespace wavetally::net
