// How ErrnoText shapes a message from the system's table on Windows, apart
// so that tests can give it texts that Wine's English table lacks.
#pragma once

#include <string>
#include <string_view>

namespace wavetally::base {

// `message` as UTF-8, its trailing line break gone and its first letter in
// lower case when it is an ASCII one.
std::string SystemMessageText(std::wstring_view message);

}  // namespace wavetally::base
