// Both modes start by raising the soft limit on open descriptors to the hard
// one: with the usual soft limit of 1024, a receiver could not hold more than
// about a thousand clients, nor a client a thousand streams.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "base/limits.hpp"
#include "support/process.hpp"

namespace wavetally::cli {
namespace {

constexpr rlim_t kStockSoftLimit = 1024;

// The soft and hard "Max open files" of a running process.
std::pair<std::string, std::string> OpenFileLimits(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("Max open files")) continue;
    std::istringstream fields(line.substr(std::string_view("Max open files").size()));
    std::string soft, hard;
    fields >> soft >> hard;
    return {soft, hard};
  }
  return {"?", "?"};
}

// Lowers this process's soft limit to the stock 1024 while it lives, so that
// children start with it; restores it after.
class StockSoftLimit {
 public:
  StockSoftLimit() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = kStockSoftLimit;
    ok_ = saved_.rlim_max > kStockSoftLimit && ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~StockSoftLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  bool ok() const { return ok_; }
  std::string hard() const { return std::to_string(saved_.rlim_max); }

 private:
  rlimit saved_{};
  bool ok_ = false;
};

TEST(OpenFileLimit, RaisesTheSoftLimitToTheHardOne) {
  const StockSoftLimit stock;
  if (!stock.ok()) GTEST_SKIP() << "the hard limit is not above 1024 here";
  base::RaiseOpenFileLimit();
  rlimit now{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
  EXPECT_EQ(now.rlim_cur, now.rlim_max);
}

TEST(OpenFileLimit, TheReceiverStartsWithTheHardLimit) {
  const StockSoftLimit stock;
  if (!stock.ok()) GTEST_SKIP() << "the hard limit is not above 1024 here";
  testing::ReceiverProcess receiver(WAVETALLY_EXE);
  ASSERT_TRUE(receiver.started()) << receiver.failure();
  EXPECT_EQ(OpenFileLimits(receiver.process().pid()), std::make_pair(stock.hard(), stock.hard()));
}

TEST(OpenFileLimit, TheClientStartsWithTheHardLimit) {
  const StockSoftLimit stock;
  if (!stock.ok()) GTEST_SKIP() << "the hard limit is not above 1024 here";
  // A listener that never answers: the client connects and waits for its
  // hello_ack, alive long enough to be looked at.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), len), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  testing::Process client(WAVETALLY_EXE, "wavetally",
                          {"-host", "127.0.0.1", "-port", std::to_string(ntohs(addr.sin_port))});
  pollfd pfd{fd, POLLIN, 0};
  ASSERT_EQ(::poll(&pfd, 1, 10000), 1) << "the client never connected";
  EXPECT_EQ(OpenFileLimits(client.pid()), std::make_pair(stock.hard(), stock.hard()));
  ::close(fd);
}

}  // namespace
}  // namespace wavetally::cli
