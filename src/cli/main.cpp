// Entry point. The command line arrives with the client and receiver modes;
// until then the executable only states what it is.
#include <fmt/format.h>

#include "wire/protocol.hpp"

int main() {
  fmt::print("{} (protocol v{})\n", wavetally::wire::AgentName, wavetally::wire::ProtocolVersion);
  return 0;
}
