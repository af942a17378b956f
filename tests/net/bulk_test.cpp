// Bulk data: it is only counted and discarded in the kernel, and sent in
// whole segments; the counts and the bytes must be exactly what plain reads
// and writes would have given.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "conn_pair.hpp"

namespace wavetally::net {
namespace {

using namespace std::chrono_literals;

// `size` bytes by plain reads; fewer only where a read failed.
std::string ReadExactly(Conn& conn, std::size_t size) {
  std::string got(size, '\0');
  for (std::size_t n = 0; n < size;) {
    auto r = conn.Read(std::span(got.data() + n, size - n));
    if (!r) {
      ADD_FAILURE() << r.error().text();
      got.resize(n);
      break;
    }
    n += *r;
  }
  return got;
}

// Discards in asks of buf.size() until the orderly end; the bytes counted.
std::size_t DiscardToEnd(Conn& conn, std::span<char> buf) {
  std::size_t counted = 0;
  for (;;) {
    auto r = conn.ReadDiscard(buf);
    if (!r) {
      EXPECT_TRUE(base::Is(r.error(), base::ErrorKind::EndOfStream)) << r.error().text();
      return counted;
    }
    EXPECT_LE(*r, buf.size());
    counted += *r;
  }
}

TEST(ReadDiscard, CountsEveryByteAndNeverMoreThanAskedFor) {
  ConnPair pair = MakePair("127.0.0.1");
  ASSERT_TRUE(pair.client);
  constexpr std::size_t kChunk = 65536;
  constexpr int kChunks = 40;
  std::string chunk(kChunk, '\0');
  for (std::size_t i = 0; i < kChunk; ++i)
    chunk[i] = static_cast<char>(i * 7 + i / 251);

  std::thread sender([&] {
    for (int i = 0; i < kChunks; ++i)
      ASSERT_TRUE(pair.server->Write(chunk).has_value());
    ASSERT_TRUE(pair.server->CloseWrite().has_value());
  });

  pair.client->SetReadDeadline(In(10s));
  // A plain read first: discarding must not disturb what is read normally.
  EXPECT_EQ(ReadExactly(*pair.client, kChunk), chunk);

  char buf[1000];
  const std::size_t discarded = DiscardToEnd(*pair.client, buf);
  sender.join();
  EXPECT_EQ(discarded, kChunk * (kChunks - 1));
}

// Both ways a held-back tail must leave: by switching back off, and by the
// half-close that ends an upload while still holding.
TEST(HoldPartialSegments, NothingHeldBackIsLost) {
  ConnPair pair = MakePair("127.0.0.1");
  ASSERT_TRUE(pair.client);
  const std::string data(65536 + 123, 'x');  // a full segment and a partial one
  pair.client->SetReadDeadline(In(10s));

  pair.server->HoldPartialSegments(true);
  ASSERT_TRUE(pair.server->Write(data).has_value());
  pair.server->HoldPartialSegments(false);
  EXPECT_EQ(ReadExactly(*pair.client, data.size()), data);

  pair.server->HoldPartialSegments(true);
  ASSERT_TRUE(pair.server->Write(data).has_value());
  ASSERT_TRUE(pair.server->CloseWrite().has_value());
  char buf[4096];
  EXPECT_EQ(DiscardToEnd(*pair.client, buf), data.size());
}

// A write into a full send buffer gives up at its time and says how much it
// handed over; written piece by piece, every byte still arrives in order.
TEST(WriteSome, ReturnsWhatItWroteWhenTheTimeComesAndLosesNothing) {
  ConnPair pair = MakePair("127.0.0.1");
  ASSERT_TRUE(pair.client);
  std::string data(32 << 20, '\0');  // more than both socket buffers hold
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<char>(i * 7 + i / 4096);

  std::promise<void> stalled;
  std::thread reader([&, waited = stalled.get_future()] {
    // Nothing is read until the writer has come back empty-handed.
    EXPECT_EQ(waited.wait_for(30s), std::future_status::ready);
    pair.server->SetReadDeadline(In(30s));
    EXPECT_TRUE(ReadExactly(*pair.server, data.size()) == data) << "bytes differ";
  });
  pair.client->SetWriteDeadline(In(30s));
  std::string_view rest = data;
  std::vector<std::size_t> pieces;
  bool told = false;
  while (!rest.empty()) {
    const auto written = pair.client->WriteSome(rest, In(2ms));
    ASSERT_TRUE(written.has_value()) << written.error().text();
    ASSERT_LE(*written, rest.size());
    pieces.push_back(*written);
    rest.remove_prefix(*written);
    if (*written == 0 && !told) {
      stalled.set_value();
      told = true;
    }
  }
  if (!told) stalled.set_value();
  reader.join();
  EXPECT_TRUE(told) << "the buffers never filled";
  EXPECT_GT(pieces.front(), 0u);
  EXPECT_GT(pieces.size(), 1u);
}

// Waiting for something to read consumes nothing and tells data from time.
TEST(WaitReadable, TellsArrivalFromTimeAndConsumesNothing) {
  ConnPair pair = MakePair("127.0.0.1");
  ASSERT_TRUE(pair.client);
  auto nothing = pair.client->WaitReadable(In(5ms));
  ASSERT_TRUE(nothing.has_value());
  EXPECT_FALSE(*nothing);
  ASSERT_TRUE(pair.server->Write("abc").has_value());
  auto something = pair.client->WaitReadable(In(10s));
  ASSERT_TRUE(something.has_value());
  EXPECT_TRUE(*something);
  EXPECT_EQ(ReadExactly(*pair.client, 3), "abc");

  pair.client->SetReadDeadline(In(-1ms));
  auto late = pair.client->WaitReadable(In(10s));
  ASSERT_FALSE(late.has_value());
  EXPECT_TRUE(base::Is(late.error(), base::ErrorKind::Timeout));
  pair.client->Abort();
  pair.client->SetReadDeadline(Conn::NoDeadline);
  auto aborted = pair.client->WaitReadable(In(10s));
  ASSERT_FALSE(aborted.has_value());
  EXPECT_TRUE(base::Is(aborted.error(), base::ErrorKind::Closed));
}

}  // namespace
}  // namespace wavetally::net
