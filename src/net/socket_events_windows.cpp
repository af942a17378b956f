#include "net/socket_events_windows.hpp"

#include <new>
#include <unordered_map>

namespace wavetally::net {

namespace {

// Never destroyed: detached connection threads may still close sockets while
// the process exits.
struct Table {
  SRWLOCK lock = SRWLOCK_INIT;
  std::unordered_map<NativeSocket, std::shared_ptr<SocketEvents>> records;
};

Table& TheTable() {
  static Table* const table = new Table;
  return *table;
}

class Exclusive {
 public:
  explicit Exclusive(SRWLOCK& lock) : lock_(lock) { ::AcquireSRWLockExclusive(&lock_); }
  ~Exclusive() { ::ReleaseSRWLockExclusive(&lock_); }
  Exclusive(const Exclusive&) = delete;
  Exclusive& operator=(const Exclusive&) = delete;

 private:
  SRWLOCK& lock_;
};

// Both events manual-reset and unset: the io event is reset by the waits
// themselves, the cancel event never.
std::shared_ptr<SocketEvents> MakeRecord(bool waker, int& err) {
  HANDLE io = nullptr;
  if (!waker) {
    io = ::WSACreateEvent();
    if (io == WSA_INVALID_EVENT) {
      err = ::WSAGetLastError();
      return nullptr;
    }
  }
  HANDLE cancel = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (cancel == nullptr) {
    err = static_cast<int>(::GetLastError());
    if (io != nullptr) ::WSACloseEvent(io);
    return nullptr;
  }
  try {
    return std::make_shared<SocketEvents>(io, cancel);
  } catch (const std::bad_alloc&) {
    err = ERROR_NOT_ENOUGH_MEMORY;
    if (io != nullptr) ::WSACloseEvent(io);
    ::CloseHandle(cancel);
    return nullptr;
  }
}

}  // namespace

SocketEvents::~SocketEvents() {
  if (io_ != nullptr) ::WSACloseEvent(io_);
  ::CloseHandle(cancel_);
}

int StartWinsock() noexcept {
  static const int err = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  return err;
}

int TrackSocket(NativeSocket s, bool waker) noexcept {
  int err = 0;
  std::shared_ptr<SocketEvents> record = MakeRecord(waker, err);
  if (!record) return err;
  Table& table = TheTable();
  try {
    const Exclusive lock(table.lock);
    table.records.insert_or_assign(s, std::move(record));
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  return 0;
}

std::shared_ptr<SocketEvents> FindEvents(NativeSocket s) noexcept {
  Table& table = TheTable();
  const Exclusive lock(table.lock);
  const auto it = table.records.find(s);
  return it == table.records.end() ? nullptr : it->second;
}

std::shared_ptr<SocketEvents> EventsOf(NativeSocket s, int& err) noexcept {
  if (auto found = FindEvents(s)) return found;
  // Made outside the lock; should another thread have made one meanwhile,
  // that one stays and this is dropped.
  std::shared_ptr<SocketEvents> made = MakeRecord(false, err);
  if (!made) return nullptr;
  Table& table = TheTable();
  try {
    const Exclusive lock(table.lock);
    return table.records.try_emplace(s, std::move(made)).first->second;
  } catch (const std::bad_alloc&) {
    err = ERROR_NOT_ENOUGH_MEMORY;
    return nullptr;
  }
}

void ForgetSocket(NativeSocket s) noexcept {
  std::shared_ptr<SocketEvents> dropped;  // its handles close outside the lock
  Table& table = TheTable();
  const Exclusive lock(table.lock);
  const auto it = table.records.find(s);
  if (it == table.records.end()) return;
  dropped = std::move(it->second);
  table.records.erase(it);
}

int CancelWaits(NativeSocket s) noexcept {
  int err = 0;
  const std::shared_ptr<SocketEvents> record = EventsOf(s, err);
  if (!record) return err;
  return ::SetEvent(record->cancel()) ? 0 : static_cast<int>(::GetLastError());
}

}  // namespace wavetally::net
