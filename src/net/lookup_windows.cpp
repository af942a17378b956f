#include <fmt/format.h>

#include <climits>
#include <cstring>

#include "net/errors.hpp"
#include "net/lookup.hpp"
#include "net/socket_events_windows.hpp"

namespace wavetally::net {

namespace {

// UTF-16 for the wide resolver, so that a host name beyond ASCII reaches it
// as typed; false for text that is not UTF-8.
bool Widen(const std::string& text, std::wstring& wide) {
  wide.clear();
  if (text.empty()) return true;
  if (text.size() > INT_MAX) return false;
  const int size = static_cast<int>(text.size());
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (n <= 0) return false;
  wide.resize(static_cast<std::size_t>(n));
  return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), n) ==
         n;
}

base::Error LookupError(const std::string& host, int rc) {
  const bool no_host = rc == WSAHOST_NOT_FOUND || rc == WSANO_DATA;
  return base::MakeError(
      fmt::format("lookup {}: {}", host, no_host ? "no such host" : ErrnoText(rc)));
}

bool IsLoopback(const sockaddr* addr) {
  if (addr->sa_family == AF_INET) {
    return (ntohl(reinterpret_cast<const sockaddr_in*>(addr)->sin_addr.s_addr) >> 24) == 127;
  }
  return addr->sa_family == AF_INET6 &&
         IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr);
}

std::vector<ResolvedAddr> Collect(const ADDRINFOW* list, bool loopback_only) {
  std::vector<ResolvedAddr> out;
  for (const ADDRINFOW* ai = list; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_addr == nullptr || ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
    if (loopback_only && !IsLoopback(ai->ai_addr)) continue;
    ResolvedAddr r;
    std::memcpy(&r.addr, ai->ai_addr, ai->ai_addrlen);
    r.len = static_cast<socklen_t>(ai->ai_addrlen);
    out.push_back(r);
  }
  return out;
}

// Frees the list however the collecting ends.
struct AddrInfoList {
  ADDRINFOW* list = nullptr;
  ~AddrInfoList() {
    if (list != nullptr) ::FreeAddrInfoW(list);
  }
};

}  // namespace

base::Result<std::vector<ResolvedAddr>> SystemLookup(const std::string& host,
                                                     const std::string& port, bool literal_only) {
  if (const int err = StartWinsock(); err != 0) {
    return base::Fail(base::MakeError(fmt::format("lookup {}: {}", host, ErrnoText(err))));
  }
  std::wstring wide_host;
  std::wstring wide_port;
  // An empty name would stand for this machine's own addresses here; no
  // POSIX resolver knows it. Text that is not UTF-8 names nothing either.
  if (host.empty() || !Widen(host, wide_host) || !Widen(port, wide_port)) {
    return base::Fail(LookupError(host, WSAHOST_NOT_FOUND));
  }
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = (literal_only ? AI_NUMERICHOST : AI_ADDRCONFIG) | AI_NUMERICSERV;
  AddrInfoList result;
  const int rc = ::GetAddrInfoW(wide_host.c_str(), wide_port.c_str(), &hints, &result.list);
  std::vector<ResolvedAddr> found;
  if (rc == 0) found = Collect(result.list, false);
  const bool nothing_found = rc == 0 ? found.empty() : rc == WSAHOST_NOT_FOUND || rc == WSANO_DATA;
  if (!literal_only && nothing_found) {
    // AI_ADDRCONFIG takes no loopback address for a configured one (the
    // GetAddrInfoW page), so on a host with no network but loopback it finds
    // nothing even for "localhost", where Linux finds its loopback
    // addresses. Asked again without it, the loopback answers are kept; the
    // others are what AI_ADDRCONFIG is there to leave out.
    hints.ai_flags = AI_NUMERICSERV;
    AddrInfoList again;
    if (::GetAddrInfoW(wide_host.c_str(), wide_port.c_str(), &hints, &again.list) == 0) {
      std::vector<ResolvedAddr> loopback = Collect(again.list, true);
      if (!loopback.empty()) return loopback;
    }
  }
  if (rc != 0) return base::Fail(LookupError(host, rc));
  return found;
}

}  // namespace wavetally::net
