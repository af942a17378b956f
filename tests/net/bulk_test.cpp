// The copy-free bulk paths: blocks sent from a sealed file and data counted
// without being copied out must move exactly the bytes the plain paths move.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <span>
#include <string>
#include <thread>

#include "base/sealed_block.hpp"
#include "conn_pair.hpp"

namespace wavetally::net {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<char[]> Pattern(std::size_t size) {
  auto bytes = std::make_unique<char[]>(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

TEST(SealedBlock, HoldsTheBytesInAFileThatCannotChange) {
  base::SealedBlock block(Pattern(65536), 65536);
  ASSERT_GE(block.fd(), 0);
  std::string from_file(65536, '\0');
  ASSERT_EQ(::pread(block.fd(), from_file.data(), from_file.size(), 0), 65536);
  EXPECT_EQ(from_file, block.bytes());
  EXPECT_LT(::pwrite(block.fd(), "x", 1, 0), 0);  // sealed against writes
  EXPECT_NE(::ftruncate(block.fd(), 1), 0);       // and against shrinking
}

class BulkTest : public ::testing::TestWithParam<bool> {};

// Sent from the file (true) or, where a kernel refuses, from the bytes.
TEST_P(BulkTest, BlocksArriveIntactAndDiscardCountsThemExactly) {
  ConnPair pair = MakePair("127.0.0.1");
  ASSERT_TRUE(pair.client);
  constexpr std::size_t kSize = 65536;
  constexpr int kBlocks = 40;
  auto block = std::make_unique<base::SealedBlock>(Pattern(kSize), kSize);
  const std::string expected(block->bytes());
  if (!GetParam()) {
    // Same bytes, no file: the plain send path.
    block = std::make_unique<base::SealedBlock>(Pattern(kSize), kSize);
    const int devnull = ::open("/dev/null", O_RDONLY);  // a file sendfile gets nothing from
    ::dup2(devnull, block->fd());
    ::close(devnull);
  }

  std::thread sender([&] {
    for (int i = 0; i < kBlocks; ++i)
      ASSERT_TRUE(pair.server->WriteBlock(*block).has_value());
    ASSERT_TRUE(pair.server->CloseWrite().has_value());
  });

  pair.client->SetReadDeadline(In(10s));
  std::string first(kSize, '\0');
  for (std::size_t got = 0; got < kSize;) {
    auto n = pair.client->Read(std::span(first.data() + got, kSize - got));
    ASSERT_TRUE(n.has_value()) << n.error().text();
    got += *n;
  }
  EXPECT_EQ(first, expected);

  char buf[1000];
  std::size_t discarded = 0;
  for (;;) {
    auto n = pair.client->ReadDiscard(buf);
    if (!n) {
      EXPECT_TRUE(base::Is(n.error(), base::ErrorKind::EndOfStream)) << n.error().text();
      break;
    }
    EXPECT_LE(*n, sizeof buf);  // never more than was asked for
    discarded += *n;
  }
  sender.join();
  EXPECT_EQ(discarded, kSize * (kBlocks - 1));
}

INSTANTIATE_TEST_SUITE_P(Paths, BulkTest, ::testing::Values(true, false));

}  // namespace
}  // namespace wavetally::net
