// Data that is only counted is discarded in the kernel; the counts must be
// exactly what a plain read would have delivered.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <thread>

#include "conn_pair.hpp"

namespace wavetally::net {
namespace {

using namespace std::chrono_literals;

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
  std::string first(kChunk, '\0');
  for (std::size_t got = 0; got < kChunk;) {
    auto n = pair.client->Read(std::span(first.data() + got, kChunk - got));
    ASSERT_TRUE(n.has_value()) << n.error().text();
    got += *n;
  }
  EXPECT_EQ(first, chunk);

  char buf[1000];
  std::size_t discarded = 0;
  for (;;) {
    auto n = pair.client->ReadDiscard(buf);
    if (!n) {
      EXPECT_TRUE(base::Is(n.error(), base::ErrorKind::EndOfStream)) << n.error().text();
      break;
    }
    EXPECT_LE(*n, sizeof buf);
    discarded += *n;
  }
  sender.join();
  EXPECT_EQ(discarded, kChunk * (kChunks - 1));
}

}  // namespace
}  // namespace wavetally::net
