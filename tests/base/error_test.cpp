#include "base/error.hpp"

#include <gtest/gtest.h>

#include "base/result.hpp"

namespace wavetally::base {
namespace {

TEST(Error, WrapBuildsTextAndKeepsEveryCauseReachable) {
  Error err = Wrapf(Wrap("wire: read frame payload", EndOfStream()), "read pong {}", 3);
  EXPECT_EQ(err.text(), "read pong 3: wire: read frame payload: EOF");
  EXPECT_TRUE(Is(err, ErrorKind::EndOfStream));
  EXPECT_FALSE(Is(err, ErrorKind::UnexpectedEnd));
  EXPECT_FALSE(Is(err, ErrorKind::Timeout));
  ASSERT_NE(err.cause(), nullptr);
  EXPECT_EQ(err.cause()->text(), "wire: read frame payload: EOF");
}

TEST(Error, FullTextWrapPutsTheCauseWhereTheTextSays) {
  Error inner(ErrorKind::FrameTooLarge, "wire: frame larger than max allowed");
  Error err(fmt::format("{}: have {} bytes", inner, 9), inner);
  EXPECT_EQ(err.text(), "wire: frame larger than max allowed: have 9 bytes");
  EXPECT_TRUE(Is(err, ErrorKind::FrameTooLarge));
  EXPECT_EQ(err.kind(), ErrorKind::Other);
}

TEST(Error, PlainErrorsAreOfNoKind) {
  Error err = MakeError("boom");
  EXPECT_EQ(err.kind(), ErrorKind::Other);
  EXPECT_EQ(err.cause(), nullptr);
  EXPECT_EQ(UnexpectedEnd().text(), "unexpected EOF");
}

Result<int> Half(int n) {
  if (n % 2 != 0) return Fail(MakeError(fmt::format("odd: {}", n)));
  return n / 2;
}

TEST(Result, CarriesValueOrError) {
  auto ok = Half(8);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, 4);
  auto bad = Half(3);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().text(), "odd: 3");
}

}  // namespace
}  // namespace wavetally::base
