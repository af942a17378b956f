#include "cli/flags.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cli/flag_table.hpp"
#include "cli/flag_values.hpp"
#include "cli/usage.hpp"

namespace wavetally::cli {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;
using Args = std::vector<std::string_view>;

constexpr std::string_view kProgram = "./wavetally";

std::variant<Settings, EarlyExit> Parse(Args args) {
  args.insert(args.begin(), kProgram);
  return ParseCommandLine(args);
}

Settings Defaults() {
  return Settings{.host = "",
                  .port = 7878,
                  .verbose = false,
                  .pings = 20,
                  .ping_interval = milliseconds(100),
                  .duration = seconds(10),
                  .warmup = seconds(1),
                  .streams = 4,
                  .connect_timeout = seconds(10)};
}

void ExpectSettings(const Settings& got, const Settings& want, const std::string& what) {
  EXPECT_EQ(got.host, want.host) << what;
  EXPECT_EQ(got.port, want.port) << what;
  EXPECT_EQ(got.verbose, want.verbose) << what;
  EXPECT_EQ(got.pings, want.pings) << what;
  EXPECT_EQ(got.ping_interval.count(), want.ping_interval.count()) << what;
  EXPECT_EQ(got.duration.count(), want.duration.count()) << what;
  EXPECT_EQ(got.warmup.count(), want.warmup.count()) << what;
  EXPECT_EQ(got.streams, want.streams) << what;
  EXPECT_EQ(got.connect_timeout.count(), want.connect_timeout.count()) << what;
}

std::string Describe(const Args& args) {
  std::string s = "args:";
  for (std::string_view a : args)
    fmt::format_to(std::back_inserter(s), " [{}]", a);
  return s;
}

TEST(ParseCommandLine, AcceptedArgumentVectors) {
  const struct {
    Args args;
    std::function<void(Settings&)> change;  // applied to the defaults
  } cases[] = {
      {{}, [](Settings&) {}},
      {{"-host", "10.0.0.5"}, [](Settings& s) { s.host = "10.0.0.5"; }},
      {{"--host=fe80::1"}, [](Settings& s) { s.host = "fe80::1"; }},
      {{"-host="}, [](Settings&) {}},  // empty: receiver mode
      {{"-host", " spaced "}, [](Settings& s) { s.host = " spaced "; }},
      // Every flag, in both spellings and both value forms.
      {{"-host", "h", "--port", "9000", "-v", "-pings=5", "--ping-interval", "1500us",
        "-duration=2s", "--warmup", "500ms", "-streams", "8", "-connect-timeout=0"},
       [](Settings& s) {
         s = Settings{.host = "h",
                      .port = 9000,
                      .verbose = true,
                      .pings = 5,
                      .ping_interval = nanoseconds(1'500'000),
                      .duration = seconds(2),
                      .warmup = milliseconds(500),
                      .streams = 8,
                      .connect_timeout = nanoseconds(0)};
       }},
      {{"-port", "0x1ec6"}, [](Settings& s) { s.port = 7878; }},
      {{"-port", "010"}, [](Settings& s) { s.port = 8; }},
      {{"-port", "65535"}, [](Settings& s) { s.port = 65535; }},
      {{"-port=1"}, [](Settings& s) { s.port = 1; }},
      // The last repetition wins.
      {{"-port", "1000", "-port=2000", "--port", "3000"}, [](Settings& s) { s.port = 3000; }},
      {{"-v", "-v=false"}, [](Settings&) {}},
      // -v takes a value only when attached: "false" is the first non-flag.
      {{"-v", "false", "-host", "10.0.0.5"}, [](Settings& s) { s.verbose = true; }},
      {{"-v=F", "--v=1"}, [](Settings& s) { s.verbose = true; }},
      // A value taken from the next argument may begin with a dash.
      {{"-host", "-v"}, [](Settings& s) { s.host = "-v"; }},
      {{"-streams", "-0"}, [](Settings& s) { s.streams = 0; }},
      {{"-pings", "+7", "-streams", "0b11"},
       [](Settings& s) {
         s.pings = 7;
         s.streams = 3;
       }},
      // Parsing stops at a non-flag, at a lone dash and after "--".
      {{"positional", "-host", "x"}, [](Settings&) {}},
      {{"-port", "1", "-", "-port", "2"}, [](Settings& s) { s.port = 1; }},
      {{"-port", "1", "--", "-port", "2"}, [](Settings& s) { s.port = 1; }},
      {{"-port", "1", "", "-port", "2"}, [](Settings& s) { s.port = 1; }},
      // Nothing after the stop is looked at, however bad.
      {{"stop", "---x", "-nope", "-port", "0"}, [](Settings&) {}},
      // Negative counts are harmless in receiver mode, where they are unused.
      {{"-pings", "-1", "-streams", "-2"},
       [](Settings& s) {
         s.pings = -1;
         s.streams = -2;
       }},
      {{"-duration", "-1.5ms", "-ping-interval=0", "-warmup", "1m30s"},
       [](Settings& s) {
         s.duration = nanoseconds(-1'500'000);
         s.ping_interval = nanoseconds(0);
         s.warmup = seconds(90);
       }},
      // Durations at the very edges of the range arrive exactly.
      {{"-duration", "2562047h47m16.854775807s", "-connect-timeout", "-9223372036854775808ns"},
       [](Settings& s) {
         s.duration = nanoseconds::max();
         s.connect_timeout = nanoseconds::min();
       }},
  };
  for (const auto& c : cases) {
    const auto got = Parse(c.args);
    const Settings* settings = std::get_if<Settings>(&got);
    ASSERT_NE(settings, nullptr) << Describe(c.args) << "\n"
                                 << std::get<EarlyExit>(got).stderr_text;
    Settings want = Defaults();
    c.change(want);
    ExpectSettings(*settings, want, Describe(c.args));
  }
}

TEST(ParseCommandLine, HelpInEverySpellingPrintsUsageAndSucceeds) {
  for (Args args : std::vector<Args>{{"-h"},
                                     {"-help"},
                                     {"--h"},
                                     {"--help"},
                                     {"-h=1"},
                                     {"--help=whatever"},
                                     {"-port", "9000", "-h"},
                                     {"-h", "-nope"}}) {
    const auto got = Parse(args);
    const EarlyExit* exit = std::get_if<EarlyExit>(&got);
    ASSERT_NE(exit, nullptr) << Describe(args);
    EXPECT_EQ(exit->status, 0) << Describe(args);
    // The usage text shows the default port, whatever -port said.
    EXPECT_EQ(exit->stderr_text, UsageText(kProgram)) << Describe(args);
  }
}

TEST(ParseCommandLine, RefusedArgumentVectorsNameTheProblemThenShowUsage) {
  const struct {
    Args args;
    std::string_view message;
  } cases[] = {
      {{"---port=1"}, "bad flag syntax: ---port=1"},
      {{"-=1"}, "bad flag syntax: -=1"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"-nope"}, "flag provided but not defined: -nope"},
      {{"--Port=1"}, "flag provided but not defined: -Port"},
      {{"-port", "1", "-x=y"}, "flag provided but not defined: -x"},
      {{"-v=yes"}, "invalid boolean value \"yes\" for -v: parse error"},
      {{"-v="}, "invalid boolean value \"\" for -v: parse error"},
      {{"-port"}, "flag needs an argument: -port"},
      {{"-v", "--duration"}, "flag needs an argument: -duration"},
      {{"-port", "-1"}, "invalid value \"-1\" for flag -port: parse error"},
      {{"-port="}, "invalid value \"\" for flag -port: parse error"},
      {{"-port", "18446744073709551616"},
       "invalid value \"18446744073709551616\" for flag -port: value out of range"},
      {{"-pings", "9223372036854775808"},
       "invalid value \"9223372036854775808\" for flag -pings: value out of range"},
      {{"-streams", "four"}, "invalid value \"four\" for flag -streams: parse error"},
      {{"-duration", "10"}, "invalid value \"10\" for flag -duration: parse error"},
      {{"-warmup", "9223372036854775808ns"},
       "invalid value \"9223372036854775808ns\" for flag -warmup: parse error"},
      {{"-ping-interval=1\t"}, "invalid value \"1\\t\" for flag -ping-interval: parse error"},
      {{"-connect-timeout", "5 s"}, "invalid value \"5 s\" for flag -connect-timeout: parse error"},
  };
  for (const auto& c : cases) {
    const auto got = Parse(c.args);
    const EarlyExit* exit = std::get_if<EarlyExit>(&got);
    ASSERT_NE(exit, nullptr) << Describe(c.args);
    EXPECT_EQ(exit->status, 2) << Describe(c.args);
    EXPECT_EQ(exit->stderr_text, fmt::format("{}\n{}", c.message, UsageText(kProgram)))
        << Describe(c.args);
  }
}

TEST(ParseCommandLine, ChecksAfterParsingRefuseWithOneLine) {
  const struct {
    Args args;
    std::string_view text;
  } cases[] = {
      {{"-port", "0"}, "error: port must be in 1..65535 (got 0)\n"},
      {{"-port", "65536"}, "error: port must be in 1..65535 (got 65536)\n"},
      {{"-port", "18446744073709551615", "-host", "x"},
       "error: port must be in 1..65535 (got 18446744073709551615)\n"},
      // The port is checked first, in both modes.
      {{"-host", "x", "-pings", "-1", "-port", "0"}, "error: port must be in 1..65535 (got 0)\n"},
      {{"-host", "x", "-pings", "-1"}, "error: pings must not be negative (got -1)\n"},
      {{"-host", "x", "-streams", "-9223372036854775808"},
       "error: streams must not be negative (got -9223372036854775808)\n"},
      {{"-host", "x", "-pings", "-3", "-streams", "-4"},
       "error: pings must not be negative (got -3)\n"},
  };
  for (const auto& c : cases) {
    const auto got = Parse(c.args);
    const EarlyExit* exit = std::get_if<EarlyExit>(&got);
    ASSERT_NE(exit, nullptr) << Describe(c.args);
    EXPECT_EQ(exit->status, 2) << Describe(c.args);
    EXPECT_EQ(exit->stderr_text, c.text) << Describe(c.args);
  }
}

TEST(ParseCommandLine, UsageNamesTheProgramAsInvoked) {
  const char* argv[] = {"/opt/bin/wt", "-x"};
  const auto got = ParseCommandLine(2, argv);
  ASSERT_TRUE(std::holds_alternative<EarlyExit>(got));
  EXPECT_EQ(std::get<EarlyExit>(got).stderr_text,
            fmt::format("flag provided but not defined: -x\n{}", UsageText("/opt/bin/wt")));
  // With no arguments at all (not even a name) the defaults apply.
  EXPECT_TRUE(std::holds_alternative<Settings>(ParseCommandLine(0, argv)));
}

// The listing's default texts are the real defaults, read back as the flag
// would read them.
TEST(FlagTable, ListedDefaultsAreTheDefaults) {
  for (const FlagInfo& flag : kFlagTable) {
    std::string value(flag.default_text);
    if (value.empty() && flag.name == "v") value = "false";  // a boolean's zero value
    const std::string text = fmt::format("-{}={}", flag.name, value);
    const auto got = Parse({text});
    const Settings* settings = std::get_if<Settings>(&got);
    ASSERT_NE(settings, nullptr) << text;
    ExpectSettings(*settings, Defaults(), text);
  }
}

}  // namespace
}  // namespace wavetally::cli
