// How an upload ends where the platform cannot tell what the receiver has
// acknowledged, so the count is what was written: a missing or failed reply
// stands as the end only when the receiver ended the stream in order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <iostream>
#include <string>
#include <vector>

#include "client/phases.hpp"
#include "client/scripted_receiver.hpp"
#include "support/causes.hpp"

namespace wavetally::client {
namespace {

using ::testing::MatchesRegex;

TEST(UploadStream, EndsByTheReceiversOwnEndWhereAcknowledgementsAreUnknown) {
  const std::string conn = "127\\.0\\.0\\.1:.+->127\\.0\\.0\\.1:.+";
  struct Row {
    std::string name;
    AfterReady after_ready;
    std::string error;  // a regular expression; empty: success
  };
  const std::vector<Row> rows = {
      {"upload_done",
       [](Peer& p, const std::shared_future<void>&) { p.Send(wire::NewUploadDone(p.Drain(), 0)); },
       ""},
      {"closed in order without a reply",
       [](Peer& p, const std::shared_future<void>&) { (void)p.Drain(); }, ""},
      {"no reply",
       [](Peer& p, const std::shared_future<void>& over) {
         (void)p.Drain();
         (void)over.wait_for(10s);
       },
       "read upload_done: read tcp " + conn + ": i/o timeout"},
      {"reset",
       [](Peer& p, const std::shared_future<void>&) {
         (void)p.Drain();
         p.Reset();
       },
       "read upload_done: read tcp " + conn + ": " +
           testing::CauseText(testing::Cause::ConnectionReset)},
  };
  const std::string emulator = testing::Emulator();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.name == "reset" && !emulator.empty()) {
      std::cout << "[  NOTE    ] row \"reset\" left out: " << emulator
                << " reports a reset connection as an orderly end to a read\n";
      continue;
    }
    auto done = UploadAgainst(row.after_ready);
    if (row.error.empty()) {
      EXPECT_TRUE(done.has_value()) << done.error().text();
    } else {
      ASSERT_FALSE(done.has_value());
      EXPECT_THAT(done.error().text(), MatchesRegex(row.error));
    }
  }
}

}  // namespace
}  // namespace wavetally::client
