// Control sessions: version check, hello_ack, then a pong for every ping
// until the client says bye or goes away.
#include <fmt/format.h>

#include <string>

#include "base/text.hpp"
#include "server/active_count.hpp"
#include "server/read_message.hpp"
#include "server/server.hpp"
#include "wire/frame.hpp"

namespace wavetally::server {

void Server::handleControl(net::Conn& conn, const std::string& peer, wire::HelloPayload hello,
                           std::size_t client_size) {
  if (hello.V != wire::ProtocolVersion) {
    sendError(conn, "version_mismatch",
              fmt::format("Receiver speaks protocol v{}, client speaks v{}", wire::ProtocolVersion,
                          hello.V));
    return;
  }
  const ActiveCount counted(active_streams_);
  logger_.Printf("[{}] control session opened, client={} (active={})", peer,
                 base::QuoteBounded(hello.Client, client_size), counted.Now());
  // The name was only wanted for that line.
  std::string().swap(hello.Client);
  controlLoop(conn, peer);
  // This session still counts until `counted` goes, just after this line.
  logger_.Printf("[{}] control session closed (active={})", peer, counted.Now() - 1);
}

void Server::controlLoop(net::Conn& conn, const std::string& peer) {
  // A client that sends pings and never reads the pongs must not hold this
  // thread and a full send buffer for ever: the bound of a download write.
  conn.SetWriteStallTimeout(limits_.write_stall);
  if (auto ack = wire::WriteMessage(conn, wire::NewHelloAck()); !ack) {
    logger_.Printf("[{}] write hello_ack: {}", peer, ack.error());
    return;
  }
  // No read deadline: an idle session lasts as long as the client keeps it.
  for (;;) {
    auto read = ReadBoundedMessage(conn);
    if (!read) {
      if (!base::Is(read.error(), base::ErrorKind::EndOfStream)) {
        logger_.Printf("[{}] control read: {}", peer, read.error());
      }
      return;
    }
    const wire::Message& msg = read->msg;
    if (msg.Type == wire::TypeBye) return;
    if (msg.Type != wire::TypePing) {
      logger_.Printf("[{}] unexpected control message: {}", peer, msg.Type);
      sendError(conn, "unexpected_message", "Unexpected message on control connection");
      return;
    }
    if (!msg.Ping) {
      sendError(conn, "missing_payload", "Ping message had no payload");
      return;
    }
    if (auto pong = wire::WriteMessage(conn, wire::NewPong(msg.Ping->Seq, msg.Ping->TsNs)); !pong) {
      logger_.Printf("[{}] write pong: {}", peer, pong.error());
      return;
    }
  }
}

}  // namespace wavetally::server
