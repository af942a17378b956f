#include <windows.h>
#include <winsock2.h>

#include "base/errno_text.hpp"
#include "support/causes.hpp"
#include "support/wine_windows.hpp"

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

bool CauseTextIsExact(Cause cause) {
  return cause != Cause::AddressInUse || Emulator().empty();
}

std::string Emulator() {
  if (UnderWine()) return "Wine";
  return {};
}

}  // namespace wavetally::testing
