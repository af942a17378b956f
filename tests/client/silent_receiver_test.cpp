// A receiver that accepts but stops answering, at every step of a test: the
// client gives up once it has waited SilenceLimit without progress, with a
// time-out that names the step, instead of waiting for ever.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "client/run_test.hpp"
#include "client/scripted_receiver.hpp"

namespace wavetally::client {
namespace {

using ::testing::MatchesRegex;

constexpr const char* kConn = "127\\.0\\.0\\.1:.+->127\\.0\\.0\\.1:.+";

// What the stand-in receiver does on each kind of connection, once it has
// read the opening message. `over` is ready once the test is over: a peer
// that holds waits for it.
struct Behaviour {
  std::function<void(Peer&, const std::shared_future<void>& over)> control;
  std::function<void(Peer&, const std::shared_future<void>& over)> download;
  std::function<void(Peer&, const std::shared_future<void>& over)> upload;
};

void Hold(const std::shared_future<void>& over) {
  (void)over.wait_for(10s);
}
void HoldAfterReady(Peer& peer, const std::shared_future<void>& over) {
  peer.Send(wire::NewReady());
  Hold(over);
}
void ServeControl(Peer& peer, const std::shared_future<void>&) {
  peer.AnswerHello();
  peer.EchoPings(1);
}
void ServeDownload(Peer& peer, const std::shared_future<void>&) {
  peer.Send(wire::NewReady());
  peer.SendRaw(4 * 65536);
}
void ServeUpload(Peer& peer, const std::shared_future<void>&) {
  peer.Send(wire::NewReady());
  peer.Send(wire::NewUploadDone(peer.Drain(), 0));
}

TEST(SilentReceiver, EveryWaitEndsWithATimeOutNamingTheStep) {
  struct Row {
    std::string step;
    Behaviour behaviour;
    std::chrono::milliseconds duration;
    std::string error;  // a regular expression
  };
  const auto hold = [](Peer&, const std::shared_future<void>& over) { Hold(over); };
  const std::vector<Row> rows = {
      {"hello",
       {hold, ServeDownload, ServeUpload},
       100ms,
       fmt::format("read hello_ack: read tcp {}: i/o timeout", kConn)},
      {"ping",
       {[](Peer& p, const std::shared_future<void>& over) {
          p.AnswerHello();
          Hold(over);
        },
        ServeDownload, ServeUpload},
       100ms,
       fmt::format("read pong 0: read tcp {}: i/o timeout", kConn)},
      {"download request",
       {ServeControl, hold, ServeUpload},
       100ms,
       fmt::format("download stream 0: read ready: read tcp {}: i/o timeout", kConn)},
      {"download data",
       {ServeControl,
        [](Peer& p, const std::shared_future<void>& over) {
          p.Send(wire::NewReady());
          p.SendRaw(65536);
          Hold(over);
        },
        ServeUpload},
       100ms,
       fmt::format("download stream 0: download read timeout: read tcp {}: i/o timeout", kConn)},
      {"upload request",
       {ServeControl, ServeDownload, hold},
       100ms,
       fmt::format("upload stream 0: read ready: read tcp {}: i/o timeout", kConn)},
      // The receiver reads nothing: the writes stall long before the end.
      {"upload data",
       {ServeControl, ServeDownload, HoldAfterReady},
       10'000ms,
       fmt::format(
           "upload stream 0: upload write: wire: write raw chunk: write tcp {}: i/o timeout",
           kConn)},
      // The writes end on time, but what they left queued is never taken.
      {"upload end",
       {ServeControl, ServeDownload, HoldAfterReady},
       50ms,
       fmt::format("upload stream 0: read upload_done: read tcp {}: i/o timeout", kConn)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.step);
    std::promise<void> over_promise;
    const std::shared_future<void> over = over_promise.get_future().share();
    ScriptedReceiver rx([&](Peer& peer) {
      auto opening = peer.Read();
      if (!opening) return;
      if (opening->Type == wire::TypeHello) row.behaviour.control(peer, over);
      if (opening->Type == wire::TypeDownloadStream) row.behaviour.download(peer, over);
      if (opening->Type == wire::TypeUploadStream) row.behaviour.upload(peer, over);
    });
    Config cfg = rx.ClientConfig();
    cfg.PingCount = 1;
    cfg.ParallelStreams = 1;
    cfg.TestDuration = row.duration;
    cfg.SilenceLimit = 300ms;
    auto result = RunTest({}, cfg);
    over_promise.set_value();
    rx.Finish();
    ASSERT_FALSE(result.has_value());
    EXPECT_THAT(result.error().text(), MatchesRegex(row.error));
    EXPECT_TRUE(base::Is(result.error(), base::ErrorKind::Timeout));
  }
}

}  // namespace
}  // namespace wavetally::client
