// The receiver: accepts connections on one TCP port and serves each on its
// own thread. The opening message picks the work: a control session
// ("hello"), a download stream or an upload stream.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/log.hpp"
#include "base/result.hpp"
#include "base/stop.hpp"
#include "net/conn.hpp"
#include "net/listener.hpp"
#include "wire/codec.hpp"
#include "wire/protocol.hpp"

namespace wavetally::server {

class Server : public std::enable_shared_from_this<Server> {
 public:
  // Time and size limits of the receiver. The defaults are the product's.
  struct Limits {
    // How long a new connection may take to send its opening message.
    std::chrono::nanoseconds opening_deadline = std::chrono::seconds(15);
    // How long one download chunk or control reply may wait without any
    // byte going out.
    std::chrono::nanoseconds write_stall = std::chrono::seconds(30);
    // Stack of each connection thread: small, so that thousands fit.
    std::size_t task_stack = 256 * 1024;
  };

  // Listens on ":<port>" on every interface (0 picks a free port). Logs
  // nothing. Error: "server: listen :7878: <listen error>". Connection
  // threads share ownership, so the Server stays valid while any runs.
  static base::Result<std::shared_ptr<Server>> New(std::uint16_t port);

  // The port the listener is bound to; 0 once it is closed.
  std::uint16_t Port() const;
  // Control sessions and throughput streams running now.
  std::int64_t ActiveStreams() const;
  // The first call closes the listener and returns that result; later calls
  // return success. Safe from any thread.
  base::Result<void> Close();
  // Accepts until the listener is closed (by Close or by a stop request on
  // `stop`), then returns success. Connections already handed out run on.
  base::Result<void> Serve(base::StopToken stop);

  // Test-only: replaces the product limits. Call before Serve.
  void SetLimitsForTesting(const Limits& limits) { limits_ = limits; }

 private:
  explicit Server(std::unique_ptr<net::Listener> listener);

  void startHandler(std::unique_ptr<net::Conn> conn);
  void backOff(std::chrono::milliseconds pause);
  void handle(std::unique_ptr<net::Conn> conn);
  void dispatch(net::Conn& conn, const std::string& peer, wire::BoundedMessage opening);
  void sendError(net::Conn& conn, std::string_view code, std::string_view message);
  // `hello.Client` is the start of the name, `client_size` its full length.
  void handleControl(net::Conn& conn, const std::string& peer, wire::HelloPayload hello,
                     std::size_t client_size);
  void controlLoop(net::Conn& conn, const std::string& peer);
  void handleDownload(net::Conn& conn, const std::string& peer,
                      wire::DownloadStreamPayload payload);
  void handleUpload(net::Conn& conn, const std::string& peer, wire::UploadStreamPayload payload);

  std::unique_ptr<net::Listener> listener_;
  base::Logger& logger_;
  std::atomic<std::int64_t> active_streams_{0};
  std::atomic<bool> close_once_{false};
  Limits limits_;

  // Wakes an accept back-off early when the listener closes.
  std::mutex closing_mu_;
  std::condition_variable closing_cv_;
  bool closing_ = false;
};

}  // namespace wavetally::server
