#include "options.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace wavetally::delay_line {
namespace {

using Args = std::vector<std::string_view>;

Args With(Args extra) {
  Args a{"--ns-a", "left", "--dev-a", "dla", "--ns-b", "right", "--dev-b", "dlb"};
  a.insert(a.end(), extra.begin(), extra.end());
  return a;
}

TEST(DelayLineOptions, ReadsEveryFlag) {
  auto o =
      ParseOptions(With({"--delay-ms", "10.25", "--loss=0.01", "--seed", "18446744073709551615",
                         "--queue-bytes", "2000000", "--seconds", "30"}));
  ASSERT_TRUE(o) << o.error().text();
  EXPECT_EQ(o->ns_a, "left");
  EXPECT_EQ(o->dev_b, "dlb");
  EXPECT_EQ(o->delay, std::chrono::microseconds(10'250));
  EXPECT_DOUBLE_EQ(o->loss, 0.01);
  EXPECT_EQ(o->seed, UINT64_MAX);
  EXPECT_EQ(o->queue_bytes, 2'000'000u);
  EXPECT_EQ(o->limit, std::chrono::seconds(30));

  auto defaults = ParseOptions(With({"--delay-ms", "0"}));
  ASSERT_TRUE(defaults) << defaults.error().text();
  EXPECT_EQ(defaults->loss, 0);
  EXPECT_FALSE(defaults->seed);
  EXPECT_GE(defaults->queue_bytes, 12'500'000u) << "1 Gbit/s for 100 ms";
}

TEST(DelayLineOptions, RejectsBadInputNamingTheFlag) {
  struct Case {
    Args args;
    std::string_view error;
  };
  const std::vector<Case> cases{
      {With({}), "--delay-ms: missing"},
      {{"--ns-a", "x", "--dev-a", "d", "--dev-b", "e", "--delay-ms", "1"}, "--ns-b: missing"},
      {With({"--delay-ms"}), "--delay-ms: needs a value"},
      {With({"--delay-ms", "-1"}), "--delay-ms: want"},
      {With({"--delay-ms", "60001"}), "--delay-ms: want"},
      {With({"--delay-ms", "nan"}), "--delay-ms: want"},
      {With({"--delay-ms", "5ms"}), "--delay-ms: want"},
      {With({"--delay-ms", "1", "--loss", "1.5"}), "--loss: want"},
      {With({"--delay-ms", "1", "--loss", "1%"}), "--loss: want"},
      {With({"--delay-ms", "1", "--seed", "-3"}), "--seed: want"},
      {With({"--delay-ms", "1", "--queue-bytes", "0"}), "--queue-bytes: want"},
      {With({"--delay-ms", "1", "--seconds", "0"}), "--seconds: want"},
      {With({"--delay-ms", "1", "--dev-a", "sixteen-chars-xx"}), "--dev-a: want"},
      {With({"--delay-ms", "1", "--dev-a", "tun%d"}), "--dev-a: want"},
      {With({"--delay-ms", "1", "--ns-b", "../etc"}), "--ns-b: want"},
      {With({"--delay-ms", "1", "--ns-b", "left", "--dev-b", "dla"}), "--dev-b: the same device"},
      {With({"--delay-ms", "1", "--rate", "1"}), "--rate: unknown flag"},
  };
  for (const auto& c : cases) {
    auto o = ParseOptions(c.args);
    ASSERT_FALSE(o) << "accepted, wanted " << c.error;
    EXPECT_TRUE(o.error().text().starts_with(c.error)) << o.error().text();
  }
}

}  // namespace
}  // namespace wavetally::delay_line
