#include "cli/usage.hpp"

#include <fmt/format.h>

#include <iterator>
#include <type_traits>

#include "cli/flag_table.hpp"

namespace wavetally::cli {
namespace {

// The word naming a flag's kind in the listing; none for the boolean.
std::string_view TypeWord(const FlagTarget& target) {
  return std::visit(
      [](auto member) -> std::string_view {
        using T = std::remove_cvref_t<decltype(std::declval<FlagValues>().*member)>;
        if constexpr (std::is_same_v<T, std::string>) return "string";
        if constexpr (std::is_same_v<T, std::uint64_t>) return "uint";
        if constexpr (std::is_same_v<T, std::int64_t>) return "int";
        if constexpr (std::is_same_v<T, std::chrono::nanoseconds>) return "duration";
        return "";
      },
      target);
}

// One example or usage-form line: the arguments padded so that the comments
// line up in one column.
void AppendAligned(std::string& out, std::string_view program, std::string_view args,
                   std::size_t width, std::string_view comment) {
  fmt::format_to(std::back_inserter(out), "  {}{:<{}}# {}\n", program, args, width, comment);
}

constexpr std::size_t kFormWidth = 27;
constexpr std::size_t kExampleWidth = 39;
constexpr std::string_view kMdnsName = "office-pc.local";

}  // namespace

std::string FlagListing() {
  std::string out;
  for (const FlagInfo& flag : kFlagTable) {
    std::string entry = fmt::format("  -{}", flag.name);
    const std::string_view type = TypeWord(flag.target);
    if (!type.empty()) fmt::format_to(std::back_inserter(entry), " {}", type);
    // Only a short entry (the one-letter boolean) keeps its help on the same line.
    entry += entry.size() <= 4 ? "\t" : "\n    \t";
    entry += flag.help;
    if (!flag.default_text.empty()) {
      fmt::format_to(std::back_inserter(entry), " (default {})", flag.default_text);
    }
    out += entry;
    out += '\n';
  }
  return out;
}

std::string UsageText(std::string_view program) {
  std::string out = "Wave Tally \u2014 peer-to-peer speed testing CLI\n\nUsage:\n";
  AppendAligned(out, program, " [-port=N]", kFormWidth, "server mode (default)");
  AppendAligned(out, program, " -host=ADDR [other flags]", kFormWidth, "client mode");
  out += "\nFlags:\n";
  out += FlagListing();
  out += "\nExamples:\n";
  AppendAligned(out, program, "", kExampleWidth, fmt::format("listen on :{}", kDefaultPort));
  AppendAligned(out, program, " -port 9000", kExampleWidth, "listen on :9000");
  AppendAligned(out, program, fmt::format(" -host {}", kMdnsName), kExampleWidth,
                fmt::format("quick test against {}", kMdnsName));
  AppendAligned(out, program, " -host 192.168.1.10 -streams 8 -v", kExampleWidth,
                "verbose 8-stream test");
  return out;
}

}  // namespace wavetally::cli
