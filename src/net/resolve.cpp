#include "net/resolve.hpp"

#include <fmt/format.h>
#include <netdb.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "net/errors.hpp"

namespace wavetally::net {

namespace {

// Shared between the waiting caller and the helper thread, which may outlive it.
struct Lookup {
  std::string host;
  std::string port;
  std::mutex mu;
  std::condition_variable_any cv;
  bool done = false;
  int rc = 0;
  int sys_err = 0;
  addrinfo* list = nullptr;

  ~Lookup() {
    if (list != nullptr) ::freeaddrinfo(list);
  }
};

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

}  // namespace

base::Error CanceledError() {
  return base::Error(base::ErrorKind::Canceled, "operation was canceled");
}

base::Result<std::vector<ResolvedAddr>> Resolve(const std::string& host, const std::string& port,
                                                std::chrono::steady_clock::time_point deadline,
                                                const std::stop_token& stop) {
  // A literal address needs no resolver and no thread.
  const addrinfo numeric_hints = Hints(AI_NUMERICHOST);
  addrinfo* numeric = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &numeric_hints, &numeric) == 0) {
    auto out = Collect(numeric);
    ::freeaddrinfo(numeric);
    return out;
  }

  auto lookup = std::make_shared<Lookup>();
  lookup->host = host;
  lookup->port = port;
  try {
    std::thread([lookup] {
      const addrinfo hints = Hints(AI_ADDRCONFIG);
      addrinfo* list = nullptr;
      const int rc = ::getaddrinfo(lookup->host.c_str(), lookup->port.c_str(), &hints, &list);
      const int sys_err = errno;
      std::lock_guard lock(lookup->mu);
      lookup->rc = rc;
      lookup->sys_err = sys_err;
      lookup->list = list;
      lookup->done = true;
      lookup->cv.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    return base::Fail(LookupError(host, EAI_SYSTEM, e.code().value()));
  }

  std::unique_lock lock(lookup->mu);
  const auto done = [&] { return lookup->done; };
  if (deadline == std::chrono::steady_clock::time_point::max()) {
    lookup->cv.wait(lock, stop, done);
  } else {
    lookup->cv.wait_until(lock, stop, deadline, done);
  }
  if (!lookup->done) {
    if (stop.stop_requested()) return base::Fail(CanceledError());
    return base::Fail(TimeoutError());
  }
  if (lookup->rc != 0) return base::Fail(LookupError(host, lookup->rc, lookup->sys_err));
  return Collect(lookup->list);
}

}  // namespace wavetally::net
