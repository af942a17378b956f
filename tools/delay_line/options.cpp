#include "options.hpp"

#include <fmt/format.h>
#include <linux/if.h>

#include <charconv>
#include <cmath>

namespace wavetally::delay_line {
namespace {

using base::Fail;
using base::MakeError;

constexpr double kMaxDelayMs = 60'000;
constexpr std::uint64_t kMaxQueueBytes = std::uint64_t{1} << 30;
constexpr std::int64_t kMaxSeconds = 7 * 24 * 3600;

base::Error Bad(std::string_view flag, std::string_view want, std::string_view got) {
  return MakeError(fmt::format("{}: want {}, got \"{}\"", flag, want, got));
}

// The whole text as a finite decimal within [low, high].
std::optional<double> Decimal(std::string_view text, double low, double high) {
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(v)) return {};
  if (v < low || v > high) return {};
  return v;
}

std::optional<std::uint64_t> Whole(std::string_view text, std::uint64_t low, std::uint64_t high) {
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || end != text.data() + text.size() || v < low || v > high) return {};
  return v;
}

// A name the kernel takes for a device, and no "%d" pattern: the script
// must know the name it gets.
bool DeviceName(std::string_view name) {
  if (name.empty() || name.size() >= IFNAMSIZ || name == "." || name == "..") return false;
  for (const char c : name) {
    if (c == '/' || c == ':' || c == '%' || static_cast<unsigned char>(c) <= ' ') return false;
  }
  return true;
}

// A file name under /var/run/netns.
bool NamespaceName(std::string_view name) {
  return !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace

std::string_view UsageText() {
  return "usage: delay_line --ns-a NAME --dev-a NAME --ns-b NAME --dev-b NAME --delay-ms MS\n"
         "                  [--loss SHARE] [--seed N] [--queue-bytes N] [--seconds N]\n"
         "\n"
         "Joins TUN device dev-a in network namespace ns-a to TUN device dev-b in ns-b,\n"
         "holding every packet for the delay and losing a share of them at random.\n"
         "\n"
         "  --delay-ms MS      one-way delay, decimal, 0 to 60000\n"
         "  --loss SHARE       share of packets lost per direction, 0 to 1 (default 0)\n"
         "  --seed N           seed of the loss draws (default: random, printed)\n"
         "  --queue-bytes N    bytes held per direction before a full queue drops\n"
         "                     (default 16777216: 1 Gbit/s for 100 ms with margin)\n"
         "  --seconds N        exit after this long (default 600)\n";
}

base::Result<Options> ParseOptions(std::span<const std::string_view> args) {
  Options o;
  bool have_delay = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view flag = args[i];
    if (flag == "--help" || flag == "-h") {
      o.help = true;
      return o;
    }
    std::string_view value;
    if (const auto eq = flag.find('='); flag.starts_with("--") && eq != std::string_view::npos) {
      value = flag.substr(eq + 1);
      flag = flag.substr(0, eq);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      return Fail(MakeError(fmt::format("{}: needs a value", flag)));
    }

    if (flag == "--ns-a" || flag == "--ns-b") {
      if (!NamespaceName(value)) return Fail(Bad(flag, "a network namespace name", value));
      (flag == "--ns-a" ? o.ns_a : o.ns_b) = value;
    } else if (flag == "--dev-a" || flag == "--dev-b") {
      if (!DeviceName(value)) {
        return Fail(
            Bad(flag, fmt::format("a device name of 1 to {} characters", IFNAMSIZ - 1), value));
      }
      (flag == "--dev-a" ? o.dev_a : o.dev_b) = value;
    } else if (flag == "--delay-ms") {
      const auto ms = Decimal(value, 0, kMaxDelayMs);
      if (!ms) return Fail(Bad(flag, "milliseconds from 0 to 60000", value));
      o.delay = std::chrono::nanoseconds(std::llround(*ms * 1e6));
      have_delay = true;
    } else if (flag == "--loss") {
      const auto share = Decimal(value, 0, 1);
      if (!share) return Fail(Bad(flag, "a share from 0 to 1", value));
      o.loss = *share;
    } else if (flag == "--seed") {
      const auto seed = Whole(value, 0, UINT64_MAX);
      if (!seed) return Fail(Bad(flag, "an unsigned 64-bit integer", value));
      o.seed = *seed;
    } else if (flag == "--queue-bytes") {
      const auto bytes = Whole(value, 1, kMaxQueueBytes);
      if (!bytes) return Fail(Bad(flag, "bytes from 1 to 1073741824", value));
      o.queue_bytes = static_cast<std::size_t>(*bytes);
    } else if (flag == "--seconds") {
      const auto s = Whole(value, 1, kMaxSeconds);
      if (!s) return Fail(Bad(flag, "whole seconds from 1 to 604800", value));
      o.limit = std::chrono::seconds(*s);
    } else {
      return Fail(MakeError(fmt::format("{}: unknown flag", flag)));
    }
  }
  for (const auto& [name, value] : {std::pair{"--ns-a", &o.ns_a}, std::pair{"--dev-a", &o.dev_a},
                                    std::pair{"--ns-b", &o.ns_b}, std::pair{"--dev-b", &o.dev_b}}) {
    if (value->empty()) return Fail(MakeError(fmt::format("{}: missing", name)));
  }
  if (!have_delay) return Fail(MakeError("--delay-ms: missing"));
  if (o.ns_a == o.ns_b && o.dev_a == o.dev_b) {
    return Fail(MakeError("--dev-b: the same device as --dev-a in the same namespace"));
  }
  return o;
}

}  // namespace wavetally::delay_line
