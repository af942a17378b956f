#include "server/read_message.hpp"

#include <utility>

#include "wire/frame.hpp"

namespace wavetally::server {

base::Result<wire::BoundedMessage> ReadBoundedMessage(base::ByteStream& stream) {
  auto payload = wire::ReadFrame(stream);
  if (!payload) return base::Fail(std::move(payload).error());
  return wire::DecodeBounded(*payload);
}

}  // namespace wavetally::server
