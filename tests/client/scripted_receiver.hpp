// A stand-in receiver on 127.0.0.1 that plays a script on every connection
// it accepts, frame by frame, so tests can make the client meet every kind of
// answer, misbehaviour and disconnection. Also a capture of the client's
// progress lines.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "client/config.hpp"
#include "client/phases.hpp"
#include "client/progress.hpp"
#include "net/address.hpp"
#include "net/listener.hpp"
#include "support/raw_socket.hpp"
#include "wire/frame.hpp"

namespace wavetally::client {

using namespace std::chrono_literals;

// One accepted connection as its script sees it. Every read and write has a
// deadline 5 s after the accept, so a script never outlives a stuck client.
class Peer {
 public:
  Peer(net::Conn& conn, int index) : conn_(conn), index_(index) {}

  net::Conn& conn() { return conn_; }
  // The order of the accept, from 0.
  int index() const { return index_; }

  base::Result<wire::Message> Read() { return wire::ReadMessage(conn_); }
  // The next message's type, or "" when the read failed.
  std::string ReadType() {
    auto m = Read();
    return m ? m->Type : std::string();
  }
  void Send(const wire::Message& msg) {
    (void)wire::WriteMessage(conn_, msg);  // the client side reports a lost message
  }
  // `count` bytes of raw data.
  void SendRaw(std::size_t count) {
    (void)conn_.Write(std::string(count, '\x5a'));  // the client side reports a short stream
  }
  // Reads raw data until the stream ends or fails; the bytes read.
  std::int64_t Drain() {
    std::vector<char> buf(64 * 1024);
    std::int64_t total = 0;
    for (;;) {
      auto n = conn_.Read(buf);
      if (!n) return total;
      total += static_cast<std::int64_t>(*n);
    }
  }
  // The client's own socket of this connection (the script and the client
  // share this process); InvalidSocket if not found.
  net::NativeSocket ClientSocket() {
    for (const net::NativeSocket fd : testing::SocketCandidates()) {
      if (fd != conn_.fd() && net::LocalEndpoint(fd) == conn_.RemoteAddr() &&
          net::RemoteEndpoint(fd) == conn_.LocalAddr()) {
        return fd;
      }
    }
    return net::InvalidSocket;
  }
  // Closes with a reset instead of an orderly end.
  void Reset() {
    testing::ResetOnClose(conn_.fd());
    (void)conn_.Close();  // the reset is the point
  }

  // Answers a hello already read with hello_ack from `agent`.
  void AnswerHello(std::string agent = "Scripted/9") {
    wire::Message ack = wire::NewHelloAck();
    ack.HelloAck->Server = std::move(agent);
    Send(ack);
  }
  // Reads hello, answers hello_ack from `agent`.
  void Handshake(std::string agent = "Scripted/9") {
    (void)Read();  // hello
    AnswerHello(std::move(agent));
  }
  // Answers `count` pings with their echo.
  void EchoPings(int count) {
    for (int i = 0; i < count; ++i) {
      auto ping = Read();
      if (!ping || !ping->Ping) return;
      Send(wire::NewPong(ping->Ping->Seq, ping->Ping->TsNs));
    }
  }

 private:
  net::Conn& conn_;
  int index_;
};

class ScriptedReceiver {
 public:
  using Script = std::function<void(Peer&)>;

  explicit ScriptedReceiver(Script script) : script_(std::move(script)) {
    auto listener = net::Listener::Listen(0);
    if (!listener) {
      ADD_FAILURE() << listener.error().text();
      return;
    }
    listener_ = std::move(*listener);
    port_ = listener_->Port();
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }
  ~ScriptedReceiver() { Finish(); }
  ScriptedReceiver(const ScriptedReceiver&) = delete;
  ScriptedReceiver& operator=(const ScriptedReceiver&) = delete;

  std::uint16_t Port() const { return port_; }
  // Settings that reach this receiver; everything else zero.
  Config ClientConfig() const {
    Config cfg;
    cfg.Host = "127.0.0.1";
    cfg.Port = port_;
    cfg.ConnectTimeout = 5s;
    return cfg;
  }
  int Accepted() const { return accepted_.load(); }

  // Stops accepting and waits for every script to end; what the scripts
  // recorded may be read afterwards.
  void Finish() {
    if (listener_) (void)listener_->Close();  // ending: only the join matters
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> peers;
    {
      std::lock_guard lock(mu_);
      peers.swap(peers_);
    }
    for (auto& t : peers)
      t.join();
  }

 private:
  void AcceptLoop() {
    for (int index = 0;; ++index) {
      auto conn = listener_->Accept();
      if (!conn) return;  // closed by Finish
      ++accepted_;
      std::shared_ptr<net::Conn> shared = std::move(*conn);
      std::lock_guard lock(mu_);
      peers_.emplace_back([this, index, c = std::move(shared)] {
        const auto limit = net::Conn::Clock::now() + 5s;
        c->SetReadDeadline(limit);
        c->SetWriteDeadline(limit);
        Peer peer(*c, index);
        script_(peer);
      });
    }
  }

  Script script_;
  std::unique_ptr<net::Listener> listener_;
  std::uint16_t port_ = 0;
  std::atomic<int> accepted_{0};
  std::thread acceptor_;
  std::mutex mu_;
  std::vector<std::thread> peers_;
};

// What a stand-in receiver does with an upload stream once it has answered
// "ready"; `over` is ready once the client's stream has ended.
using AfterReady = std::function<void(Peer&, const std::shared_future<void>& over)>;

// One upload stream of 50 ms, with a silence limit of 300 ms, against a
// receiver that answers its request and then does `after_ready`.
inline base::Result<void> UploadAgainst(const AfterReady& after_ready) {
  std::promise<void> over_promise;
  const std::shared_future<void> over = over_promise.get_future().share();
  ScriptedReceiver rx([&](Peer& peer) {
    (void)peer.Read();
    peer.Send(wire::NewReady());
    after_ready(peer, over);
  });
  const auto counter = NewByteCounter();
  Config cfg = rx.ClientConfig();
  cfg.TestDuration = 50ms;
  cfg.SilenceLimit = 300ms;
  auto done = uploadStream({}, *counter, cfg);
  over_promise.set_value();
  rx.Finish();
  return done;
}

// Collects every write to progressOut(), one entry per write, while alive.
class ProgressCapture {
 public:
  ProgressCapture() {
    old_ = progressOut().SetSink([this](std::string_view text) {
      std::lock_guard lock(mu_);
      writes_.emplace_back(text);
      cv_.notify_all();
    });
  }
  ~ProgressCapture() { progressOut().SetSink(std::move(old_)); }
  ProgressCapture(const ProgressCapture&) = delete;
  ProgressCapture& operator=(const ProgressCapture&) = delete;

  std::vector<std::string> Writes() {
    std::lock_guard lock(mu_);
    return writes_;
  }
  // Waits (at most 10 s) until a write for which `match` holds is in.
  template <typename Match>
  bool WaitForWrite(Match match) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 10s, [&] {
      for (const auto& w : writes_) {
        if (match(w)) return true;
      }
      return false;
    });
  }
  // Waits (at most 10 s) until `count` writes are in.
  bool WaitFor(std::size_t count) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 10s, [&] { return writes_.size() >= count; });
  }

 private:
  ProgressWriter::Sink old_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> writes_;
};

// True for a number printed with exactly two decimals: "0.05", "123.40".
inline bool IsTwoDecimals(std::string_view text) {
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos || dot == 0 || text.size() - dot != 3) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i != dot && (text[i] < '0' || text[i] > '9')) return false;
  }
  return true;
}

}  // namespace wavetally::client
