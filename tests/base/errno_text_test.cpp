#include "base/errno_text.hpp"

#include <gtest/gtest.h>

namespace wavetally::base {
namespace {

// What the standard library throws carries its own numbers, which are not
// the system's error numbers everywhere; its text reads as ErrnoText's do.
TEST(ErrorCodeText, IsTheCategorysMessageInTheFormOfErrnoText) {
  const auto code = std::make_error_code(std::errc::resource_unavailable_try_again);
  EXPECT_EQ(ErrorCodeText(code), "resource temporarily unavailable");
}

}  // namespace
}  // namespace wavetally::base
