// The console control events, sent straight to the handler: Wine turns a
// SIGINT into Ctrl-C, but nothing here can send Ctrl-Break, close a console
// or shut the system down.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <future>

#include "cli/console_control_windows.hpp"
#include "support/wait_until.hpp"

namespace wavetally::cli {
namespace {

using namespace std::chrono_literals;

// Longer than any test may take: a handler that waits when it must not is
// caught by the test's own limit.
constexpr auto kForever = std::chrono::hours(1);

std::future<bool> HandleOnItsOwnThread(ConsoleControl& control, DWORD event) {
  return std::async(std::launch::async, [&control, event] { return control.Handle(event); });
}

bool StopRequested(const ConsoleControl& control) {
  return testing::WaitUntil([&] { return control.token().StopRequested(); });
}

// Like SIGINT: a stop request, and the process goes on to wind down; a
// second one during the wind-down does not end it either.
TEST(ConsoleControl, CtrlCAndCtrlBreakStopTheRunAndReturnAtOnce) {
  for (const DWORD event : {DWORD{CTRL_C_EVENT}, DWORD{CTRL_BREAK_EVENT}}) {
    ConsoleControl control(kForever);
    ASSERT_TRUE(control.Start());
    for (int i = 0; i < 2; ++i) {
      auto handled = HandleOnItsOwnThread(control, event);
      const bool returned = handled.wait_for(10s) == std::future_status::ready;
      if (!returned) control.RunEnded();  // let it go, to fail cleanly
      ASSERT_TRUE(returned) << "event " << event << " waited for the end of the run";
      EXPECT_TRUE(handled.get()) << event;
      EXPECT_TRUE(StopRequested(control)) << event;
    }
  }
}

// The process ends when the handler returns: it must hold on until the run
// has made its way out (logged, reported, restored the console).
TEST(ConsoleControl, CloseAndShutdownStopTheRunAndWaitForItsEnd) {
  for (const DWORD event : {DWORD{CTRL_CLOSE_EVENT}, DWORD{CTRL_SHUTDOWN_EVENT}}) {
    ConsoleControl control(kForever);
    ASSERT_TRUE(control.Start());
    auto handled = HandleOnItsOwnThread(control, event);
    EXPECT_TRUE(StopRequested(control)) << event;
    EXPECT_EQ(handled.wait_for(100ms), std::future_status::timeout)
        << "event " << event << " returned before the run ended";
    control.RunEnded();
    ASSERT_EQ(handled.wait_for(10s), std::future_status::ready) << event;
    EXPECT_TRUE(handled.get()) << event;
  }
}

// A run that does not finish in time must not hold the handler for ever.
TEST(ConsoleControl, TheWaitForTheRunsEndIsBounded) {
  ConsoleControl control(300ms);
  ASSERT_TRUE(control.Start());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(control.Handle(CTRL_CLOSE_EVENT));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
  EXPECT_TRUE(StopRequested(control));
}

// An event before the watcher runs is not lost: it stops the run as soon
// as the watcher starts.
TEST(ConsoleControl, AnEventBeforeTheStartStopsTheRunAtTheStart) {
  ConsoleControl control(kForever);
  EXPECT_TRUE(control.Handle(CTRL_C_EVENT));
  ASSERT_TRUE(control.Start());
  EXPECT_TRUE(StopRequested(control));
}

// A console program gets a logoff only as a service: not its own user
// leaving, so no reason to stop. Events it does not know go to the next
// handler.
TEST(ConsoleControl, ALogoffIsTakenWithoutStoppingAndUnknownEventsArePassedOn) {
  ConsoleControl control(kForever);
  ASSERT_TRUE(control.Start());
  EXPECT_TRUE(control.Handle(CTRL_LOGOFF_EVENT));
  EXPECT_FALSE(control.Handle(42));
  EXPECT_FALSE(testing::WaitUntil([&] { return control.token().StopRequested(); }, 200ms));
}

}  // namespace
}  // namespace wavetally::cli
