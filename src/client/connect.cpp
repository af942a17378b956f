#include "client/connect.hpp"

#include <fmt/format.h>

#include <string>

#include "base/deadline.hpp"
#include "net/dial.hpp"

namespace wavetally::client {

base::Result<std::unique_ptr<net::Conn>> dial(base::StopToken ctx, const Config& cfg) {
  const std::string address = cfg.Host.find(':') != std::string::npos
                                  ? fmt::format("[{}]:{}", cfg.Host, cfg.Port)
                                  : fmt::format("{}:{}", cfg.Host, cfg.Port);
  auto conn = net::Dial(address, cfg.ConnectTimeout, std::move(ctx));
  if (!conn)
    return base::Fail(base::Wrapf(std::move(conn).error(), "could not connect to {}", address));
  return conn;
}

void expectWithinSilenceLimit(net::Conn& conn, const Config& cfg) {
  conn.SetReadDeadline(base::AddSaturating(net::Conn::Clock::now(), cfg.SilenceLimit));
}

}  // namespace wavetally::client
