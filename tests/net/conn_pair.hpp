// A connected pair of loopback connections: one dialed, one accepted.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "net/dial.hpp"
#include "net/listener.hpp"

namespace wavetally::net {

struct ConnPair {
  std::unique_ptr<Conn> client;
  std::unique_ptr<Conn> server;
};

// Host "127.0.0.1" or "::1"; an empty pair when the host has no such address.
inline ConnPair MakePair(const std::string& host) {
  auto listener = Listener::Listen(0);
  if (!listener) return {};
  const std::string address = (host.find(':') != std::string::npos ? "[" + host + "]" : host) +
                              ":" + std::to_string((*listener)->Port());
  auto client = Dial(address, std::chrono::seconds(5));
  if (!client) return {};
  auto server = (*listener)->Accept();
  if (!server) return {};
  return {std::move(*client), std::move(*server)};
}

inline Conn::Clock::time_point In(std::chrono::milliseconds d) {
  return Conn::Clock::now() + d;
}

}  // namespace wavetally::net
