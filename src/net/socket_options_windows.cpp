#include <winsock2.h>
// After winsock2.h, whose types it uses.
#include <mstcpip.h>

#include "net/socket_options.hpp"

namespace wavetally::net {

namespace {

// Windows' values (ws2ipdef.h of its SDK); mingw-w64's headers lack them.
constexpr int kTcpMaxRetransmitSeconds = 5;  // TCP_MAXRT
constexpr int kTcpKeepIdle = 3;              // TCP_KEEPIDLE, Windows 10 1709
constexpr int kTcpKeepCount = 16;            // TCP_KEEPCNT, Windows 10 1703
constexpr int kTcpKeepInterval = 17;         // TCP_KEEPINTVL, Windows 10 1709

bool SetInt(NativeSocket fd, int level, int name, int value) {
  return ::setsockopt(fd, level, name, reinterpret_cast<const char*>(&value), sizeof value) == 0;
}

void SetNoDelayAndKeepAlive(NativeSocket fd, int idle_seconds, int interval_seconds) {
  (void)SetInt(fd, IPPROTO_TCP, TCP_NODELAY, 1);
  (void)SetInt(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
  const bool idle = SetInt(fd, IPPROTO_TCP, kTcpKeepIdle, idle_seconds);
  const bool interval = SetInt(fd, IPPROTO_TCP, kTcpKeepInterval, interval_seconds);
  if (idle && interval) return;
  // Older systems take both times together, in milliseconds.
  tcp_keepalive times{1, static_cast<ULONG>(idle_seconds) * 1000,
                      static_cast<ULONG>(interval_seconds) * 1000};
  DWORD size = 0;
  (void)::WSAIoctl(fd, SIO_KEEPALIVE_VALS, &times, sizeof times, nullptr, 0, &size, nullptr,
                   nullptr);
}

}  // namespace

void SetStreamOptions(NativeSocket fd) {
  SetNoDelayAndKeepAlive(fd, KeepAliveIdleSeconds, KeepAliveIntervalSeconds);
}

// TCP_MAXRT is the user time-out of Windows: how long sent data may go
// unacknowledged before the connection is dropped, in whole seconds.
void SetClientOptions(NativeSocket fd) {
  SetNoDelayAndKeepAlive(fd, ClientKeepAliveIdleSeconds, ClientKeepAliveIntervalSeconds);
  (void)SetInt(fd, IPPROTO_TCP, kTcpKeepCount, ClientKeepAliveProbes);
  (void)SetInt(fd, IPPROTO_TCP, kTcpMaxRetransmitSeconds,
               static_cast<int>(ClientUserTimeoutMs / 1000));
}

// Winsock has no cork: partial segments leave as they come.
void SetCork(NativeSocket /*fd*/, bool /*on*/) {}

}  // namespace wavetally::net
