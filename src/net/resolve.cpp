#include "net/resolve.hpp"

#include <fmt/format.h>

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "net/errors.hpp"
#include "net/lookup.hpp"

namespace wavetally::net {

namespace {

// Shared between the waiting caller and the helper thread, which may outlive it.
struct Lookup {
  std::string host;
  std::string port;
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::optional<base::Result<std::vector<ResolvedAddr>>> result;
  // What the lookup threw, rethrown to the caller as if it had run there.
  std::exception_ptr thrown;
};

}  // namespace

base::Error CanceledError() {
  return base::Error(base::ErrorKind::Canceled, "operation was canceled");
}

base::Result<std::vector<ResolvedAddr>> Resolve(const std::string& host, const std::string& port,
                                                std::chrono::steady_clock::time_point deadline,
                                                const base::StopToken& stop) {
  // A literal address needs no resolver and no thread.
  if (auto literal = SystemLookup(host, port, true)) return literal;

  auto lookup = std::make_shared<Lookup>();
  lookup->host = host;
  lookup->port = port;
  try {
    std::thread([lookup] {
      std::optional<base::Result<std::vector<ResolvedAddr>>> result;
      std::exception_ptr thrown;
      try {
        result = SystemLookup(lookup->host, lookup->port, false);
      } catch (...) {
        thrown = std::current_exception();
      }
      std::lock_guard lock(lookup->mu);
      lookup->result = std::move(result);
      lookup->thrown = std::move(thrown);
      lookup->done = true;
      lookup->cv.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    return base::Fail(
        base::MakeError(fmt::format("lookup {}: {}", host, base::ErrorCodeText(e.code()))));
  }

  std::unique_lock lock(lookup->mu);
  if (!base::WaitUnlessStopped(lookup->cv, lock, stop, deadline, [&] { return lookup->done; })) {
    if (stop.StopRequested()) return base::Fail(CanceledError());
    return base::Fail(TimeoutError());
  }
  if (lookup->thrown) std::rethrow_exception(lookup->thrown);
  return std::move(*lookup->result);
}

}  // namespace wavetally::net
