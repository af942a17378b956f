#include "cli/flags.hpp"

#include <fmt/format.h>

#include <optional>
#include <type_traits>
#include <vector>

#include "base/text.hpp"
#include "cli/flag_table.hpp"
#include "cli/flag_values.hpp"
#include "cli/usage.hpp"

namespace wavetally::cli {
namespace {

constexpr int kUsageStatus = 2;

const FlagInfo* FindFlag(std::string_view name) {
  for (const FlagInfo& flag : kFlagTable) {
    if (flag.name == name) return &flag;
  }
  return nullptr;
}

bool IsBoolFlag(const FlagInfo& flag) {
  return std::holds_alternative<bool FlagValues::*>(flag.target);
}

base::Result<std::string> ParseText(std::string_view text) {
  return std::string(text);
}

// Parses `text` as the flag's kind and stores it; the error text on failure.
std::optional<std::string> SetFlag(FlagValues& values, const FlagInfo& flag,
                                   std::string_view text) {
  return std::visit(
      [&](auto member) -> std::optional<std::string> {
        using T = std::remove_cvref_t<decltype(values.*member)>;
        base::Result<T> parsed = [&] {
          if constexpr (std::is_same_v<T, std::string>) return ParseText(text);
          if constexpr (std::is_same_v<T, std::uint64_t>) return ParseUnsigned(text);
          if constexpr (std::is_same_v<T, std::int64_t>) return ParseSigned(text);
          if constexpr (std::is_same_v<T, bool>) return ParseBool(text);
          if constexpr (std::is_same_v<T, std::chrono::nanoseconds>) return ParseDuration(text);
        }();
        if (!parsed) return parsed.error().text();
        values.*member = std::move(*parsed);
        return std::nullopt;
      },
      flag.target);
}

class Parser {
 public:
  explicit Parser(std::string_view program) : program_(program) {}

  // Reads flags from the front of `args` until the first argument that is
  // not one; later arguments are ignored.
  std::optional<EarlyExit> Parse(std::span<const std::string_view> args) {
    while (!args.empty()) {
      const std::string_view arg = args.front();
      if (arg.size() < 2 || arg[0] != '-') break;  // a non-flag or a lone "-"
      const std::size_t dashes = arg[1] == '-' ? 2 : 1;
      args = args.subspan(1);
      if (arg.size() == 2 && dashes == 2) break;  // "--" ends the flags

      std::string_view name = arg.substr(dashes);
      if (name.empty() || name[0] == '-' || name[0] == '=') {
        return Failure(fmt::format("bad flag syntax: {}", arg));
      }
      std::optional<std::string_view> value;
      if (const std::size_t eq = name.find('='); eq != std::string_view::npos) {
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
      }

      const FlagInfo* flag = FindFlag(name);
      if (flag == nullptr) {
        if (name == "h" || name == "help") return EarlyExit{0, UsageText(program_)};
        return Failure(fmt::format("flag provided but not defined: -{}", name));
      }
      if (IsBoolFlag(*flag)) {
        // A boolean takes a value only when it is attached: "-v false" is -v
        // followed by the first non-flag argument.
        if (!value) value = "true";
        if (SetFlag(values_, *flag, *value)) {
          return Failure(fmt::format("invalid boolean value {} for -{}: {}", base::Quote(*value),
                                     name, kParseError));
        }
        continue;
      }
      if (!value) {
        // The next argument is the value, even when it begins with a dash.
        if (args.empty()) return Failure(fmt::format("flag needs an argument: -{}", name));
        value = args.front();
        args = args.subspan(1);
      }
      if (std::optional<std::string> error = SetFlag(values_, *flag, *value)) {
        return Failure(
            fmt::format("invalid value {} for flag -{}: {}", base::Quote(*value), name, *error));
      }
    }
    return std::nullopt;
  }

  const FlagValues& values() const { return values_; }

 private:
  EarlyExit Failure(std::string_view message) const {
    return EarlyExit{kUsageStatus, fmt::format("{}\n{}", message, UsageText(program_))};
  }

  std::string_view program_;
  FlagValues values_;
};

// The checks that follow a successful parse, each refusing with one line.
std::optional<EarlyExit> Check(const FlagValues& v) {
  if (v.port == 0 || v.port > 65535) {
    return EarlyExit{kUsageStatus,
                     fmt::format("error: port must be in 1..65535 (got {})\n", v.port)};
  }
  // The client reserves room for this many pings and starts this many
  // streams; a negative count cannot run. Receiver mode ignores both.
  if (!v.host.empty()) {
    if (v.pings < 0) {
      return EarlyExit{kUsageStatus,
                       fmt::format("error: pings must not be negative (got {})\n", v.pings)};
    }
    if (v.streams < 0) {
      return EarlyExit{kUsageStatus,
                       fmt::format("error: streams must not be negative (got {})\n", v.streams)};
    }
  }
  return std::nullopt;
}

}  // namespace

std::variant<Settings, EarlyExit> ParseCommandLine(std::span<const std::string_view> args) {
  const std::string_view program = args.empty() ? std::string_view() : args.front();
  Parser parser(program);
  if (std::optional<EarlyExit> exit = parser.Parse(args.empty() ? args : args.subspan(1))) {
    return *std::move(exit);
  }
  const FlagValues& v = parser.values();
  if (std::optional<EarlyExit> exit = Check(v)) return *std::move(exit);
  return Settings{
      .host = v.host,
      .port = static_cast<std::uint16_t>(v.port),
      .verbose = v.verbose,
      .pings = v.pings,
      .ping_interval = v.ping_interval,
      .duration = v.duration,
      .warmup = v.warmup,
      .streams = v.streams,
      .connect_timeout = v.connect_timeout,
  };
}

std::variant<Settings, EarlyExit> ParseCommandLine(int argc, const char* const* argv) {
  std::vector<std::string_view> args;
  for (int i = 0; i < argc; ++i)
    args.emplace_back(argv[i]);
  return ParseCommandLine(args);
}

}  // namespace wavetally::cli
