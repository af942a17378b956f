#include "server/server.hpp"

#include <fmt/format.h>

#include <exception>
#include <utility>

#include "base/deadline.hpp"
#include "base/error.hpp"
#include "net/errors.hpp"
#include "server/deadlines.hpp"
#include "server/read_message.hpp"
#include "server/task.hpp"
#include "wire/frame.hpp"

namespace wavetally::server {

namespace {

// Accept failures for lack of descriptors or memory repeat until something
// is released; pausing keeps them from spinning a core and flooding the log.
constexpr std::chrono::milliseconds kFirstBackOff{5};
constexpr std::chrono::milliseconds kMaxBackOff{1000};

}  // namespace

base::Result<std::shared_ptr<Server>> Server::New(std::uint16_t port) {
  auto listener = net::Listener::Listen(port);
  if (!listener) {
    return base::Fail(base::Wrapf(std::move(listener).error(), "server: listen :{}", port));
  }
  return std::shared_ptr<Server>(new Server(std::move(*listener)));
}

Server::Server(std::unique_ptr<net::Listener> listener)
    : listener_(std::move(listener)), logger_(base::Logger::Std()) {}

std::uint16_t Server::Port() const {
  return listener_ ? listener_->Port() : 0;
}

std::int64_t Server::ActiveStreams() const {
  return active_streams_.load();
}

base::Result<void> Server::Close() {
  if (close_once_.exchange(true)) return {};
  auto result = listener_->Close();
  {
    std::lock_guard lock(closing_mu_);
    closing_ = true;
  }
  closing_cv_.notify_all();
  return result;
}

base::Result<void> Server::Serve(base::StopToken stop) {
  // The listener watcher: a stop request closes the listener, which ends the
  // accept loop below.
  // Stopping: a failed close has nothing to report to.
  const base::StopCallback watcher(stop, [this] { (void)Close(); });
  logger_.Printf("Wave Tally receiver listening on :{} (protocol v{})", Port(),
                 wire::ProtocolVersion);
  std::chrono::milliseconds pause{0};
  for (;;) {
    auto conn = listener_->Accept();
    if (conn) {
      pause = std::chrono::milliseconds{0};
      try {
        startHandler(std::move(*conn));
      } catch (const std::exception& e) {
        // Out of memory for one connection must not end the accept loop.
        logger_.Printf("start connection task: {}", e.what());
      }
      continue;
    }
    if (base::Is(conn.error(), base::ErrorKind::ListenerClosed)) return {};
    logger_.Printf("accept error: {}", conn.error());
    if (listener_->LastAcceptShortOfResources()) {
      pause = pause.count() == 0 ? kFirstBackOff : std::min(2 * pause, kMaxBackOff);
      backOff(pause);
    }
  }
}

void Server::backOff(std::chrono::milliseconds pause) {
  std::unique_lock lock(closing_mu_);
  closing_cv_.wait_for(lock, pause, [this] { return closing_; });
}

void Server::startHandler(std::unique_ptr<net::Conn> conn) {
  const std::string peer = conn->RemoteAddr();
  const int err = StartDetached(
      limits_.task_stack,
      [self = shared_from_this(), c = std::move(conn)]() mutable { self->handle(std::move(c)); });
  // On failure the task, and with it the connection, is already gone.
  if (err != 0) logger_.Printf("[{}] start connection task: {}", peer, net::ErrnoText(err));
}

void Server::handle(std::unique_ptr<net::Conn> owned) {
  net::Conn& conn = *owned;
  const std::string& peer = conn.RemoteAddr();
  try {
    conn.SetReadDeadline(base::AddSaturating(Clock::now(), limits_.opening_deadline));
    auto opening = ReadBoundedMessage(conn);
    if (!opening) {
      if (!base::Is(opening.error(), base::ErrorKind::EndOfStream)) {
        logger_.Printf("[{}] failed to read opening frame: {}", peer, opening.error());
      }
      return;
    }
    conn.SetReadDeadline(net::Conn::NoDeadline);
    dispatch(conn, peer, std::move(*opening));
  } catch (const std::exception& e) {
    // Out of memory on one connection ends that connection only.
    logger_.Printf("[{}] connection task failed: {}", peer, e.what());
  }
}

void Server::dispatch(net::Conn& conn, const std::string& peer, wire::BoundedMessage opening) {
  wire::Message& msg = opening.msg;
  if (msg.Type == wire::TypeHello) {
    if (!msg.Hello) return sendError(conn, "missing_payload", "Hello message had no payload");
    return handleControl(conn, peer, std::move(*msg.Hello), opening.client_size);
  }
  if (msg.Type == wire::TypeDownloadStream) {
    if (!msg.DownloadStream) {
      return sendError(conn, "missing_payload", "download_stream message had no payload");
    }
    return handleDownload(conn, peer, *msg.DownloadStream);
  }
  if (msg.Type == wire::TypeUploadStream) {
    if (!msg.UploadStream) {
      return sendError(conn, "missing_payload", "upload_stream message had no payload");
    }
    return handleUpload(conn, peer, *msg.UploadStream);
  }
  logger_.Printf("[{}] unexpected opening message type: {}", peer, msg.Type);
  sendError(conn, "unexpected_open",
            "Expected hello, download_stream or upload_stream as first message");
}

void Server::sendError(net::Conn& conn, std::string_view code, std::string_view message) {
  auto written = wire::WriteMessage(conn, wire::NewError(std::string(code), std::string(message)));
  if (!written && !base::Is(written.error(), base::ErrorKind::EndOfStream)) {
    logger_.Printf("write error frame: {}", written.error());
  }
}

}  // namespace wavetally::server
