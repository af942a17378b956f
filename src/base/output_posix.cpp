#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "base/errno_text.hpp"
#include "base/output.hpp"

namespace wavetally::base {

namespace {

int DescriptorOf(StdStream stream) {
  return stream == StdStream::Out ? STDOUT_FILENO : STDERR_FILENO;
}

}  // namespace

Result<void> WriteFully(StdStream stream, std::string_view text) {
  const int fd = DescriptorOf(stream);
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n >= 0) {
      text.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EAGAIN && err != EWOULDBLOCK) return Fail(MakeError(ErrnoText(err)));
    // Someone else made the descriptor non-blocking; wait until it drains.
    pollfd pfd{fd, POLLOUT, 0};
    if (::poll(&pfd, 1, -1) < 0) {
      const int perr = errno;
      if (perr != EINTR) return Fail(Wrap("poll", MakeError(ErrnoText(perr))));
    }
  }
  return {};
}

void WriteAll(StdStream stream, std::string_view text) {
  (void)WriteFully(stream, text);  // best effort: nowhere to report a failed report
}

}  // namespace wavetally::base
