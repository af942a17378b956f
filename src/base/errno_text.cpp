#include "base/errno_text.hpp"

namespace wavetally::base {

std::string ErrorCodeText(const std::error_code& code) {
  std::string text = code.message();
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

}  // namespace wavetally::base
