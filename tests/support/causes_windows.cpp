#include <winsock2.h>

#include "base/errno_text.hpp"
#include "support/causes.hpp"

namespace wavetally::testing {

std::string CauseText(Cause cause) {
  switch (cause) {
    case Cause::ConnectionRefused:
      return base::ErrnoText(WSAECONNREFUSED);
    case Cause::ConnectionReset:
      return base::ErrnoText(WSAECONNRESET);
    case Cause::BrokenPipe:
      // A send after this side shut down; after the peer's reset it is a reset.
      return base::ErrnoText(WSAESHUTDOWN);
    case Cause::AddressInUse:
      return base::ErrnoText(WSAEADDRINUSE);
    case Cause::TooManyOpenFiles:
      return base::ErrnoText(WSAEMFILE);
  }
  return {};
}

bool UnderWine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace wavetally::testing
