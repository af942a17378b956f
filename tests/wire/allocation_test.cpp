// What reading a frame allocates, seen through this program's own operator
// new: a peer's declared length must not buy it memory it has not sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>

#include "support/memory_stream.hpp"
#include "wire/codec.hpp"
#include "wire/frame.hpp"

namespace {

thread_local bool g_watching = false;
thread_local std::size_t g_largest = 0;

}  // namespace

// The replacements pair new with malloc and delete with free. GCC, which
// takes any operator delete's pointer for one from a new-expression, calls
// that a mismatch at -O1 (the sanitizer builds).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  if (g_watching) g_largest = std::max(g_largest, size);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop

namespace wavetally::wire {
namespace {

// The largest single allocation `read` makes on this thread.
template <typename F>
std::size_t LargestAllocation(F read) {
  g_largest = 0;
  g_watching = true;
  read();
  g_watching = false;
  return g_largest;
}

std::string Header(std::uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
          static_cast<char>(n)};
}

TEST(ReadFrame, HoldsRoomInProportionToWhatArrivedNotToWhatWasDeclared) {
  for (const std::size_t sent : {std::size_t{0}, std::size_t{10}, std::size_t{3000},
                                 std::size_t{100000}, std::size_t{MaxFrameSize - 1}}) {
    SCOPED_TRACE(sent);
    testing::MemoryStream stream(Header(MaxFrameSize) + std::string(sent, 'x'));
    stream.set_max_read(1500);  // what one segment brings
    const std::size_t largest = LargestAllocation([&] {
      auto frame = ReadFrame(stream);
      ASSERT_FALSE(frame.has_value());
      EXPECT_TRUE(base::Is(frame.error(), base::ErrorKind::EndOfStream) ||
                  base::Is(frame.error(), base::ErrorKind::UnexpectedEnd));
    });
    EXPECT_LE(largest, std::max<std::size_t>(4096, 4 * sent));
  }
}

TEST(ReadFrame, TakesExactlyTheRoomOfAWholeFrame) {
  for (const std::size_t size : {std::size_t{45}, std::size_t{300000}, std::size_t{MaxFrameSize}}) {
    SCOPED_TRACE(size);
    testing::MemoryStream stream(Header(static_cast<std::uint32_t>(size)) + std::string(size, 'y'));
    stream.set_max_read(65536);
    base::Result<std::string> frame = base::Fail(base::EndOfStream());
    const std::size_t largest = LargestAllocation([&] { frame = ReadFrame(stream); });
    ASSERT_TRUE(frame.has_value()) << frame.error().text();
    EXPECT_EQ(*frame, std::string(size, 'y'));
    // The string's own rounding only (libc++ takes 16-byte steps), never a
    // doubling.
    EXPECT_LE(largest, size + 16);
  }
}

// A megabyte of invalid bytes decodes to three megabytes of text; the
// receiver's decode keeps only the start of it.
TEST(DecodeBounded, AllocatesLittleForATextThatDecodesLonger) {
  const std::string head = R"({"type":"hello","v":1,"client":")";
  const std::string frame = head + std::string(MaxFrameSize - head.size() - 2, '\x80') + "\"}";
  const std::size_t largest = LargestAllocation([&] {
    auto decoded = DecodeBounded(frame);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().text();
    EXPECT_EQ(decoded->client_size, 3 * (MaxFrameSize - head.size() - 2));
  });
  EXPECT_LE(largest, 64 * 1024);
}

}  // namespace
}  // namespace wavetally::wire
