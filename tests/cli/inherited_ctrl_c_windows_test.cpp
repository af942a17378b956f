// Ctrl-C turned off by whoever started the program (start /b, or a parent
// that turned it off for itself, which its children inherit) stays off: the
// receiver keeps serving through a Ctrl-C and stops at a Ctrl-Break. Real
// console events need a console shared with the program, which a test under
// Wine has only on a terminal: the build runs it on one, and says so.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "support/causes.hpp"
#include "support/wait_until.hpp"

namespace wavetally::cli {
namespace {

using namespace std::chrono_literals;

bool HasConsole() {
  return ::GetConsoleWindow() != nullptr || ::GetConsoleCP() != 0;
}

// This process sees both events too: it takes them and carries on.
BOOL WINAPI Survive(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

std::wstring Widen(const std::string& s) {
  return std::wstring(s.begin(), s.end());  // ASCII only here
}

// The receiver as a child process sharing this console, its standard error
// read on a thread of its own.
class Receiver {
 public:
  Receiver(int port, DWORD flags) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE write = nullptr;
    if (!::CreatePipe(&read_, &write, &inherit, 0)) return;
    (void)::SetHandleInformation(read_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = write;
    si.hStdError = write;
    std::wstring command = L"\"" + Widen(WAVETALLY_EXE) + L"\" -port " + std::to_wstring(port);
    started_ = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, flags, nullptr,
                                nullptr, &si, &info_) != 0;
    ::CloseHandle(write);
    if (started_) reader_ = std::thread([this] { Read(); });
  }
  ~Receiver() {
    if (started_) {
      if (Running()) ::TerminateProcess(info_.hProcess, 99);
      ::WaitForSingleObject(info_.hProcess, INFINITE);
      if (reader_.joinable()) reader_.join();
      ::CloseHandle(info_.hProcess);
      ::CloseHandle(info_.hThread);
    }
    if (read_ != nullptr) ::CloseHandle(read_);
  }

  bool started() const { return started_; }
  DWORD pid() const { return info_.dwProcessId; }
  bool Running() const { return ::WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT; }
  std::string err() const {
    std::lock_guard lock(mu_);
    return err_;
  }
  // The exit status, or -1 when it has not ended within `limit`. After an
  // exit err() holds all it wrote.
  int WaitForExit(DWORD limit_ms) {
    if (::WaitForSingleObject(info_.hProcess, limit_ms) != WAIT_OBJECT_0) return -1;
    if (reader_.joinable()) reader_.join();  // the pipe's end follows the exit
    DWORD status = 0;
    ::GetExitCodeProcess(info_.hProcess, &status);
    return static_cast<int>(status);
  }

 private:
  void Read() {
    char buf[4096];
    DWORD got = 0;
    while (::ReadFile(read_, buf, sizeof buf, &got, nullptr) && got > 0) {
      std::lock_guard lock(mu_);
      err_.append(buf, got);
    }
  }

  HANDLE read_ = nullptr;
  PROCESS_INFORMATION info_{};
  bool started_ = false;
  std::thread reader_;
  mutable std::mutex mu_;
  std::string err_;
};

// A receiver on a port of its own: the program binds, and a port someone
// holds is tried again with another.
std::unique_ptr<Receiver> StartReceiver(DWORD flags) {
  std::mt19937 pick(std::random_device{}());
  std::uniform_int_distribution<int> ports(20000, 32000);
  for (int tries = 0; tries < 10; ++tries) {
    auto rx = std::make_unique<Receiver>(ports(pick), flags);
    if (!rx->started()) return nullptr;
    if (testing::WaitUntil(
            [&] { return rx->err().find("listening on") != std::string::npos || !rx->Running(); },
            30s) &&
        rx->Running()) {
      return rx;
    }
  }
  return nullptr;
}

// Ctrl-C is off for a child in either of the ways Windows documents: the
// attribute SetConsoleCtrlHandler(NULL, TRUE) sets, which children inherit,
// and a new process group (CREATE_NEW_PROCESS_GROUP). It must stay off;
// Ctrl-Break still stops the receiver. With neither, the same Ctrl-C stops
// it, so the event does reach it.
TEST(InheritedCtrlC, StaysIgnoredAndCtrlBreakStillStops) {
  if (!HasConsole()) {
    if (std::getenv("WAVETALLY_CONSOLE_EXPECTED") != nullptr) FAIL() << "no console";
    GTEST_SKIP() << "no console here";
  }
  ASSERT_TRUE(::SetConsoleCtrlHandler(Survive, TRUE));
  struct Case {
    const char* name;
    bool parent_ignores;
    DWORD flags;
  };
  const Case cases[] = {
      {"Ctrl-C on", false, 0},
      {"inherited from the parent", true, 0},
      {"a new process group", false, CREATE_NEW_PROCESS_GROUP},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(::SetConsoleCtrlHandler(nullptr, c.parent_ignores ? TRUE : FALSE));
    auto rx = StartReceiver(c.flags);
    ASSERT_NE(rx, nullptr) << c.name;
    ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << ::GetLastError();
    if (c.parent_ignores || c.flags != 0) {
      // A program that took it would be gone by then; a slow machine can
      // only let a fault pass, never fail a sound program.
      EXPECT_EQ(rx->WaitForExit(2000), -1) << c.name << "\n" << rx->err();
    }
    if (c.parent_ignores || c.flags != 0) {
      // To the child's own group, or to every process on the console.
      const DWORD group = (c.flags & CREATE_NEW_PROCESS_GROUP) != 0 ? rx->pid() : 0;
      if (!::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, group)) {
        // Wine's consoles send no Ctrl-Break (ConsoleControl's own tests
        // cover what the program does with one); Windows' must.
        EXPECT_EQ(testing::Emulator(), "Wine") << c.name << ": error " << ::GetLastError();
        continue;  // ended by the destructor
      }
    }
    EXPECT_EQ(rx->WaitForExit(30000), 0) << c.name << "\n" << rx->err();
    EXPECT_NE(rx->err().find("server stopped cleanly\n"), std::string::npos) << rx->err();
  }
  ::SetConsoleCtrlHandler(nullptr, FALSE);
  ::SetConsoleCtrlHandler(Survive, FALSE);
}

}  // namespace
}  // namespace wavetally::cli
