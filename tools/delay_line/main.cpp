// delay_line: a link of known delay and loss between two network namespaces.
//
//   ip netns add left; ip netns add right
//   delay_line --ns-a left --dev-a dla --ns-b right --dev-b dlb --delay-ms 10
//              [--loss 0.01] [--seed N] [--queue-bytes N] [--seconds N] &
//   (wait for the line "ready" on its stdout)
//   ip -n left addr add 10.9.0.1/24 dev dla; ip -n left link set dla up
//   ip -n right addr add 10.9.0.2/24 dev dlb; ip -n right link set dlb up
//
// It creates TUN device dev-a inside ns-a and dev-b inside ns-b (or attaches
// to persistent TUN devices of those names made with `ip tuntap add ... mode
// tun` and moved there), then carries IP packets both ways, holding each for
// the one-way delay and losing each with probability --loss, drawn per
// direction from --seed. Packets beyond --queue-bytes waiting per direction
// are dropped. Devices it created vanish when it exits. Addresses, MTU, link
// state and shaping (tbf on each device) are the caller's. Needs root.
//
// Output on stdout: "seed=N", then "ready" once both devices are open; at the
// end (time limit, SIGINT or SIGTERM) the reason, then one line per direction:
//   a->b moved=N dropped=N lost=N unsent=N held=N late_mean_us=N late_max_us=N
// dropped: queue full; lost: random; unsent: the far device refused the
// write (it was down); held: still waiting at the end; late: how long after
// its due time a packet was written (mean and worst), the line's own error.
// Exit status 0, 1 when the line failed, 2 for a bad command line.
//
// On a busy machine, run it under `chrt -f 10`: a real-time line is woken on
// time (the worst lateness of a ping-pong here: 0.5 ms instead of 14 to 24 ms)
// and keeps its share of the CPU at high rates.
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "base/errno_text.hpp"
#include "base/joining_thread.hpp"
#include "base/random.hpp"
#include "line.hpp"
#include "options.hpp"
#include "tun.hpp"

namespace {

using namespace wavetally;
using namespace wavetally::delay_line;

[[noreturn]] void Die(std::string_view text, int status = 1) {
  fmt::print(stderr, "delay_line: {}\n", text);
  std::exit(status);
}

std::uint64_t RandomSeed() {
  std::array<char, sizeof(std::uint64_t)> bytes;
  if (auto filled = base::FillRandom(bytes); !filled) Die(filled.error().text());
  std::uint64_t seed = 0;
  for (const char b : bytes)
    seed = seed << 8 | static_cast<unsigned char>(b);
  return seed;
}

// Waits for SIGINT, SIGTERM, a failed direction (`stop_fd` readable) or the
// time limit, and says which.
std::string WaitForEnd(int signal_fd, int stop_fd, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return "end: time limit";
    std::array<pollfd, 2> fds{{{signal_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}}};
    if (::poll(fds.data(), fds.size(), static_cast<int>(left.count())) < 0) {
      if (errno == EINTR) continue;
      Die(fmt::format("poll: {}", base::ErrnoText(errno)));
    }
    if (fds[1].revents != 0) return "end: failure";
    if (fds[0].revents != 0) {
      signalfd_siginfo info{};
      if (::read(signal_fd, &info, sizeof info) != sizeof info) continue;
      return fmt::format("end: signal SIG{}", sigabbrev_np(static_cast<int>(info.ssi_signo)));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto parsed = ParseOptions(args);
  if (!parsed) {
    Die(fmt::format("{} (see delay_line --help)", parsed.error().text()), 2);
  }
  const Options& o = *parsed;
  if (o.help) {
    fmt::print("{}", UsageText());
    return 0;
  }

  // Blocked before any thread starts, so only the signalfd below sees them.
  sigset_t ends;
  sigemptyset(&ends);
  sigaddset(&ends, SIGINT);
  sigaddset(&ends, SIGTERM);
  sigaddset(&ends, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &ends, nullptr);
  net::Fd signal_fd(::signalfd(-1, &ends, SFD_CLOEXEC));
  net::Fd stop_fd(::eventfd(0, EFD_CLOEXEC));
  if (!signal_fd.valid() || !stop_fd.valid()) {
    Die(fmt::format("signalfd/eventfd: {}", base::ErrnoText(errno)));
  }

  auto a = OpenTunIn(o.ns_a, o.dev_a);
  if (!a) Die(a.error().text());
  auto b = OpenTunIn(o.ns_b, o.dev_b);
  if (!b) Die(b.error().text());

  const std::uint64_t seed = o.seed ? *o.seed : RandomSeed();
  std::optional<Direction> ab, ba;
  try {
    ab.emplace(a->get(), b->get(), DelayQueue(o.delay, o.queue_bytes, kMaxPacket),
               LossDraw(o.loss, seed, 0));
    ba.emplace(b->get(), a->get(), DelayQueue(o.delay, o.queue_bytes, kMaxPacket),
               LossDraw(o.loss, seed, 1));
  } catch (const std::bad_alloc&) {
    Die(fmt::format("cannot allocate two queues of {} bytes", o.queue_bytes));
  }

  // One thread per direction: a bulk transfer one way then never delays
  // the acknowledgements coming back, and the two use both cores.
  std::array<std::optional<base::Error>, 2> failures;
  std::vector<base::JoiningThread> threads;
  try {
    for (auto [dir, failure, name] :
         {std::tuple{&*ab, &failures[0], fmt::format("a->b, from {} in {}", o.dev_a, o.ns_a)},
          std::tuple{&*ba, &failures[1], fmt::format("b->a, from {} in {}", o.dev_b, o.ns_b)}}) {
      threads.emplace_back([dir, failure, name, stop = stop_fd.get()] {
        if (auto ran = dir->Run(stop); !ran) {
          failure->emplace(base::Wrap(name, std::move(ran).error()));
          const std::uint64_t one = 1;
          (void)!::write(stop, &one, sizeof one);  // cannot fail on a fresh eventfd
        }
      });
    }
  } catch (const std::system_error& e) {
    Die(fmt::format("start a thread: {}", e.what()));
  }

  fmt::print("seed={}\nready\n", seed);
  std::fflush(stdout);

  const std::string end = WaitForEnd(signal_fd.get(), stop_fd.get(), o.limit);
  const std::uint64_t one = 1;
  (void)!::write(stop_fd.get(), &one, sizeof one);  // cannot fail on a fresh eventfd
  threads.clear();                                  // joins

  fmt::print("{}\n", end);
  int status = 0;
  for (auto [dir, failure, name] :
       {std::tuple{&*ab, &failures[0], "a->b"}, std::tuple{&*ba, &failures[1], "b->a"}}) {
    const Counts c = dir->counts();
    const auto mean = c.moved > 0 ? c.late_total / static_cast<std::int64_t>(c.moved)
                                  : std::chrono::nanoseconds(0);
    fmt::print("{} moved={} dropped={} lost={} unsent={} held={} late_mean_us={} late_max_us={}\n",
               name, c.moved, c.dropped, c.lost, c.unsent, c.held, mean.count() / 1000,
               c.late_max.count() / 1000);
    if (*failure) {
      fmt::print(stderr, "delay_line: {}\n", (*failure)->text());
      status = 1;
    }
  }
  return status;
}
