// System error texts that are safe to build from any thread.
#pragma once

#include <string>
#include <system_error>

namespace wavetally::base {

// The system's text for an error number with a lower-case first letter, the
// way errors read in wrapped messages ("connection refused"). Error numbers
// are errno values on POSIX (strerror, made thread-safe) and Win32 or
// Winsock codes on Windows (the system's message table, as UTF-8).
std::string ErrnoText(int err);

// The system's error number for "out of memory", for an allocation that
// failed in this program: ENOMEM on POSIX.
int OutOfMemoryErrno();

// The message of a std::error_code in the same form as ErrnoText. What the
// standard library throws (a thread that cannot start) carries its own
// category, whose numbers need not be the system's error numbers.
std::string ErrorCodeText(const std::error_code& code);

}  // namespace wavetally::base
