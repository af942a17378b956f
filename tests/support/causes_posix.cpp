#include <cerrno>

#include "base/errno_text.hpp"
#include "support/causes.hpp"

namespace wavetally::testing {

std::string CauseText(Cause cause) {
  switch (cause) {
    case Cause::ConnectionRefused:
      return base::ErrnoText(ECONNREFUSED);
    case Cause::ConnectionReset:
      return base::ErrnoText(ECONNRESET);
    case Cause::BrokenPipe:
      return base::ErrnoText(EPIPE);
    case Cause::AddressInUse:
      return base::ErrnoText(EADDRINUSE);
    case Cause::TooManyOpenFiles:
      return base::ErrnoText(EMFILE);
  }
  return {};
}

bool UnderWine() {
  return false;
}

}  // namespace wavetally::testing
