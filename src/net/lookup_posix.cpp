#include <fmt/format.h>
#include <netdb.h>

#include <cerrno>
#include <cstring>

#include "net/errors.hpp"
#include "net/lookup.hpp"

namespace wavetally::net {

namespace {

addrinfo Hints(int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = flags | AI_NUMERICSERV;
  return hints;
}

base::Error LookupError(const std::string& host, int rc, int sys_err) {
  std::string why;
  if (rc == EAI_NONAME || rc == EAI_NODATA) {
    why = "no such host";
  } else if (rc == EAI_SYSTEM) {
    why = ErrnoText(sys_err);
  } else {
    why = ::gai_strerror(rc);
    if (!why.empty() && why[0] >= 'A' && why[0] <= 'Z') why[0] = static_cast<char>(why[0] + 32);
  }
  return base::MakeError(fmt::format("lookup {}: {}", host, why));
}

std::vector<ResolvedAddr> Collect(const addrinfo* list) {
  std::vector<ResolvedAddr> out;
  for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
    ResolvedAddr r;
    std::memcpy(&r.addr, ai->ai_addr, ai->ai_addrlen);
    r.len = ai->ai_addrlen;
    out.push_back(r);
  }
  return out;
}

// Frees the list however the collecting ends.
struct AddrInfoList {
  addrinfo* list = nullptr;
  ~AddrInfoList() {
    if (list != nullptr) ::freeaddrinfo(list);
  }
};

}  // namespace

base::Result<std::vector<ResolvedAddr>> SystemLookup(const std::string& host,
                                                     const std::string& port, bool literal_only) {
  const addrinfo hints = Hints(literal_only ? AI_NUMERICHOST : AI_ADDRCONFIG);
  AddrInfoList result;
  const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &result.list);
  const int sys_err = errno;
  if (rc != 0) return base::Fail(LookupError(host, rc, sys_err));
  return Collect(result.list);
}

}  // namespace wavetally::net
