// Peers that misbehave on purpose: resets at every step of the protocol,
// floods of unreadable openings, and peers that stall where the receiver
// waits on them. Each ends only its own connection, is logged as such, and
// leaves a receiver that serves the next client with nothing counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <random>
#include <string>
#include <vector>

#include "fault_fixture.hpp"
#include "net/dial.hpp"
#include "net/listener.hpp"
#include "support/causes.hpp"
#include "support/raw_socket.hpp"

namespace wavetally::faults {
namespace {

using server::Frame;
using server::Header;

// Replaces every `from` in `text` by `to`.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Reads `count` raw bytes (or fewer, if the stream fails first).
void ReadRaw(net::Conn& conn, std::size_t count) {
  std::vector<char> buf(1 << 16);
  for (std::size_t got = 0; got < count;) {
    auto n = conn.Read(buf);
    if (!n) return;
    got += *n;
  }
}

// The receiver ends the connection without a reply: end of stream, or a
// reset when it closed with unread bytes of ours still queued.
void ExpectClosedWithoutReply(net::Conn& conn) {
  char byte;
  auto r = conn.Read({&byte, 1});
  ASSERT_FALSE(r.has_value()) << "the receiver replied";
  EXPECT_TRUE(base::Is(r.error(), base::ErrorKind::EndOfStream) ||
              base::Is(r.error(), base::ErrorKind::Reset))
      << r.error().text();
}

TEST_F(FaultTest, AResetAtAnyStepEndsOnlyThatConnection) {
  if (const std::string emulator = testing::Emulator(); !emulator.empty()) {
    GTEST_SKIP() << emulator << " reports a reset connection as an orderly end to a read";
  }
  struct Case {
    std::string name;
    std::function<void(net::Conn&)> steps;  // what the peer does before its reset
    // The receiver's lines about the peer, each the start of the line; {read}
    // and {write} stand for the reset as the receiver's read or write sees it.
    std::vector<std::string> lines;
  };
  const auto pause = [](net::Conn&) { std::this_thread::sleep_for(100ms); };
  const std::string opened = "control session opened, client=\"WaveTallyCLI/0.1\" (active=1)";
  const std::string closed = "control session closed (active=0)";
  const std::vector<Case> cases = {
      {"nothing sent", pause, {"failed to read opening frame: {read}"}},
      {"half a header",
       [&](net::Conn& c) {
         ASSERT_TRUE(c.Write(Header(20).substr(0, 2)).has_value());
         pause(c);
       },
       {"failed to read opening frame: {read}"}},
      {"part of the opening payload",
       [&](net::Conn& c) {
         ASSERT_TRUE(c.Write(Header(20) + "{\"type\"").has_value());
         pause(c);
       },
       {"failed to read opening frame: wire: read frame payload: {read}"}},
      {"control session between messages",
       [&](net::Conn& c) {
         Send(c, wire::NewHello());
         EXPECT_EQ(Receive(c).Type, wire::TypeHelloAck);
       },
       {opened, "control read: {read}", closed}},
      {"control session inside a ping frame",
       [&](net::Conn& c) {
         Send(c, wire::NewHello());
         EXPECT_EQ(Receive(c).Type, wire::TypeHelloAck);
         Send(c, wire::NewPing(0, 1));
         EXPECT_EQ(Receive(c).Type, wire::TypePong);
         ASSERT_TRUE(c.Write(Header(40) + "{\"ty").has_value());
         pause(c);
       },
       {opened, "control read: wire: read frame payload: {read}", closed}},
      {"download while streaming",
       [&](net::Conn& c) {
         Send(c, wire::NewDownloadStream(60000));
         EXPECT_EQ(Receive(c).Type, wire::TypeReady);
         ReadRaw(c, 256 * 1024);
       },
       {"download stream start, duration=60000ms (active=1)",
        "download write stopped: wire: write raw chunk: {write}"}},
      {"upload before any data",
       [&](net::Conn& c) {
         Send(c, wire::NewUploadStream(60000));
         EXPECT_EQ(Receive(c).Type, wire::TypeReady);
         pause(c);
       },
       {"upload stream start, duration=60000ms (active=1)", "upload read: {read}",
        "upload stream done, received 0 bytes in ",
        "write upload_done: wire: write frame: {write}"}},
      {"upload while sending",
       [&](net::Conn& c) {
         Send(c, wire::NewUploadStream(60000));
         EXPECT_EQ(Receive(c).Type, wire::TypeReady);
         ASSERT_TRUE(c.Write(std::string(256 * 1024, 'u')).has_value());
         pause(c);
       },
       {"upload stream start, duration=60000ms (active=1)", "upload read: {read}",
        "upload stream done, received ", "write upload_done: wire: write frame: {write}"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto conn = Connect();
    ASSERT_TRUE(conn);
    const std::string peer = conn->LocalAddr();
    const std::string link = conn->RemoteAddr() + "->" + peer;
    c.steps(*conn);
    Reset(*conn);

    const auto lines = log_.WaitFor(peer, c.lines.size());
    ASSERT_EQ(lines.size(), c.lines.size()) << ::testing::PrintToString(lines);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      std::string want =
          ReplaceAll(c.lines[i], "{read}", "read tcp " + link + ": connection reset by peer");
      want = "[" + peer + "] " +
             ReplaceAll(want, "{write}", "write tcp " + link + ": connection reset by peer");
      // A write meets the reset itself, or the closed socket it left behind.
      const std::string got = ReplaceAll(lines[i], "broken pipe", "connection reset by peer");
      EXPECT_TRUE(got.starts_with(want)) << got << "\nexpected to start with\n" << want;
    }
    ExpectIdle();
  }
  ExpectServesANormalClient();
}

TEST_F(FaultTest, ManyHostileOpeningsAtOnceAreEachDroppedWhileAClientIsServed) {
  Stop();
  server::Server::Limits limits;
  // Long enough for a whole 1 MiB opening under a sanitizer; the peers that
  // stop part-way are dropped when it passes.
  limits.opening_deadline = 3s;
  Start(limits);

  std::mt19937 random(7);
  std::string garbage(200, '\0');
  for (char& b : garbage)
    b = static_cast<char>(random());
  garbage[0] = 'x';  // never the start of a JSON value

  struct Kind {
    std::string bytes;
    bool half_close;
    std::string reason;  // part of the receiver's line about it
  };
  const std::vector<Kind> kinds = {
      {"\xff\xff\xff\xff" + garbage, false,
       "wire: frame larger than max allowed: declared 4294967295 bytes, max is 1048576"},
      {Header(1048577) + garbage, false,
       "wire: frame larger than max allowed: declared 1048577 bytes, max is 1048576"},
      {Frame(garbage), false, "wire: decode"},
      {Frame(std::string(1048576, '[')), false, "exceeded max depth"},
      {Frame("{\"type\":\"shout\",\"v\":1}"), false, "wire: unknown message type \"shout\""},
      {Header(100) + garbage.substr(0, 10), true, "wire: read frame payload: unexpected EOF"},
      {Header(100) + garbage.substr(0, 10), false, "wire: read frame payload: read tcp "},
      {Header(100).substr(0, 2), false, ": i/o timeout"},
  };
  constexpr int kEach = 8;

  struct Hostile {
    std::unique_ptr<net::Conn> conn;
    const Kind* kind;
  };
  // A normal test runs while the receiver deals with all of them. Each
  // opening is sent right after its connect, as the deadline runs from then.
  auto normal = std::async(std::launch::async, [port = port_] { return RunNormalTest(port); });
  std::vector<Hostile> hostile;
  for (int i = 0; i < kEach; ++i) {
    for (const Kind& k : kinds) {
      auto conn = Connect();
      ASSERT_TRUE(conn);
      ASSERT_TRUE(conn->Write(k.bytes).has_value());
      if (k.half_close) {
        ASSERT_TRUE(conn->CloseWrite().has_value());
      }
      hostile.push_back({std::move(conn), &k});
    }
  }
  ExpectNormalResult(normal.get());

  for (auto& h : hostile) {
    SCOPED_TRACE(h.kind->reason);
    ExpectClosedWithoutReply(*h.conn);
    const std::string peer = h.conn->LocalAddr();
    const auto lines = log_.WaitFor(peer, 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("[" + peer + "] failed to read opening frame: ")) << lines[0];
    EXPECT_NE(lines[0].find(h.kind->reason), std::string::npos) << lines[0];
  }
  ExpectIdle();
  ExpectServesANormalClient();
}

// A stream of fixed bytes that records the largest read it was asked for.
class RecordingStream : public base::ByteStream {
 public:
  explicit RecordingStream(std::string input) : input_(std::move(input)) {}
  base::Result<std::size_t> Read(std::span<char> buf) override {
    largest_ = std::max(largest_, buf.size());
    if (pos_ == input_.size()) return base::Fail(base::EndOfStream());
    const std::size_t n = std::min(buf.size(), input_.size() - pos_);
    std::copy_n(input_.data() + pos_, n, buf.data());
    pos_ += n;
    return n;
  }
  base::Result<void> Write(std::string_view) override { return {}; }
  std::size_t largest() const { return largest_; }

 private:
  std::string input_;
  std::size_t pos_ = 0;
  std::size_t largest_ = 0;
};

// Four header bytes must not buy a peer a megabyte of the receiver's memory
// for as long as the opening deadline: room is taken as the payload arrives.
TEST(FrameReader, ADeclaredLengthReservesRoomOnlyAsThePayloadArrives) {
  for (const std::size_t sent : {std::size_t{0}, std::size_t{10}, std::size_t{100000}}) {
    SCOPED_TRACE(sent);
    RecordingStream stream(Header(wire::MaxFrameSize) + std::string(sent, 'x'));
    auto frame = wire::ReadFrame(stream);
    ASSERT_FALSE(frame.has_value());
    EXPECT_EQ(frame.error().text(), sent == 0 ? "wire: read frame payload: EOF"
                                              : "wire: read frame payload: unexpected EOF");
    // Room in proportion to what arrived (wire_allocation_test measures it).
    EXPECT_LE(stream.largest(), std::max<std::size_t>(4096, 4 * sent));
  }
  // A whole frame of the largest size still arrives intact.
  RecordingStream whole(Header(wire::MaxFrameSize) + std::string(wire::MaxFrameSize, 'y'));
  auto frame = wire::ReadFrame(whole);
  ASSERT_TRUE(frame.has_value()) << frame.error().text();
  EXPECT_EQ(*frame, std::string(wire::MaxFrameSize, 'y'));
}

// A peer that never sends its opening, a download reader that stops reading
// and an upload that never half-closes: each is cut off by its own limit,
// and meanwhile the receiver serves everyone else.
TEST_F(FaultTest, StalledPeersAreCutOffByTheirLimitsWhileOthersAreServed) {
  Stop();
  server::Server::Limits limits;
  limits.opening_deadline = 300ms;
  limits.write_stall = 300ms;
  Start(limits);

  const auto start = net::Conn::Clock::now();
  auto silent = Connect();
  auto reader = Connect();
  auto uploader = Connect();
  ASSERT_TRUE(silent && reader && uploader);
  Send(*reader, wire::NewDownloadStream(60000));
  EXPECT_EQ(Receive(*reader).Type, wire::TypeReady);
  // "ready" goes out before the stream is counted: wait for the count.
  ASSERT_EQ(log_.WaitFor(reader->LocalAddr(), 1).size(), 1u);
  Send(*uploader, wire::NewUploadStream(400));
  EXPECT_EQ(Receive(*uploader).Type, wire::TypeReady);
  ASSERT_TRUE(uploader->Write(std::string(100000, 'u')).has_value());

  ExpectNormalResult(RunNormalTest(port_));

  // The silent peer: closed at the opening deadline, without a reply.
  const std::string silent_peer = silent->LocalAddr();
  ExpectClosedWithoutReply(*silent);
  EXPECT_GE(net::Conn::Clock::now() - start, 290ms);
  EXPECT_EQ(
      log_.WaitFor(silent_peer, 1),
      std::vector<std::string>{"[" + silent_peer + "] failed to read opening frame: read tcp " +
                               silent->RemoteAddr() + "->" + silent_peer + ": i/o timeout"});

  // The stalled reader: its chunk write times out and the stream ends.
  const std::string reader_peer = reader->LocalAddr();
  EXPECT_EQ(log_.WaitFor(reader_peer, 2),
            (std::vector<std::string>{
                "[" + reader_peer + "] download stream start, duration=60000ms (active=1)",
                "[" + reader_peer + "] download write stopped: wire: write raw chunk: write tcp " +
                    reader->RemoteAddr() + "->" + reader_peer + ": i/o timeout"}));

  // The endless upload: the safety valve at twice its duration, then the
  // count of what did arrive.
  const wire::Message done = Receive(*uploader);
  ASSERT_TRUE(done.UploadDone.has_value());
  EXPECT_EQ(done.UploadDone->BytesReceived, 100000);
  EXPECT_GE(done.UploadDone->DurationMs, 800);
  const std::string up_peer = uploader->LocalAddr();
  const auto up_lines = log_.WaitFor(up_peer, 3);
  ASSERT_EQ(up_lines.size(), 3u);
  EXPECT_EQ(up_lines[1], "[" + up_peer + "] upload safety-valve fired at 800ms");
  EXPECT_TRUE(
      up_lines[2].starts_with("[" + up_peer + "] upload stream done, received 100000 bytes"))
      << up_lines[2];
  ExpectEnd(*uploader);

  ExpectIdle();
  ExpectServesANormalClient();
}

// Frames of the largest size built to be expensive to quote or decode. Each
// costs one bounded log line: peer text is quoted to its first 1024 bytes,
// then its length. The receiver then serves a normal client.
TEST_F(FaultTest, ExpensiveFramesCostOneBoundedLogLineEach) {
  constexpr std::size_t kLineLimit = 8 * 1024;
  const auto pad = [](std::string head, char filler, std::string tail) {
    return head + std::string(wire::MaxFrameSize - head.size() - tail.size(), filler) + tail;
  };
  std::string del_quoted;
  for (int i = 0; i < 1024; ++i)
    del_quoted += "\\x7f";
  const std::size_t type_size = wire::MaxFrameSize - 11;
  struct Case {
    std::string name;
    std::string frame;
    std::string line;  // after "[peer] "; the start of it where it ends in "..."
  };
  const std::vector<Case> cases = {
      {"unknown type of DEL", pad(R"({"type":")", '\x7f', R"("})"),
       "failed to read opening frame: wire: unknown message type \"" + del_quoted + "\"... (" +
           std::to_string(type_size) + " bytes)"},
      {"unknown type of letters", pad(R"({"type":")", 'A', R"("})"),
       "failed to read opening frame: wire: unknown message type \"" + std::string(1024, 'A') +
           "\"... (" + std::to_string(type_size) + " bytes)"},
      {"integer too long", pad(R"({"type":"ping","seq":)", '1', "}"),
       R"(failed to read opening frame: wire: decode ping: json: field "seq" value )" +
           std::string(1024, '1') + "... (1048554 bytes) out of range"},
      {"client of DEL", pad(R"({"type":"hello","v":1,"client":")", '\x7f', R"("})"),
       "control session opened, client=\"" + del_quoted + "\"... (1048542 bytes) (active=1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.frame.size(), wire::MaxFrameSize);
    auto conn = Connect();
    ASSERT_TRUE(conn);
    const std::string peer = conn->LocalAddr();
    ASSERT_TRUE(conn->Write(Frame(c.frame)).has_value());
    ASSERT_TRUE(conn->CloseWrite().has_value());
    const auto lines = log_.WaitFor(peer, 1);
    ASSERT_GE(lines.size(), 1u);
    EXPECT_EQ(lines[0], "[" + peer + "] " + c.line);
    ExpectIdle();
  }
  for (const auto& line : log_.All()) {
    EXPECT_LE(line.size() + 21, kLineLimit) << line.substr(0, 200);  // with time and line end
  }
  ExpectServesANormalClient();
}

// Peers that send a hello or part of a frame and reset at once, many at a
// time so that most are accepted after their reset: every line about each
// names it by its address, none by "[?]".
TEST_F(FaultTest, PeersThatResetAtOnceAreLoggedByTheirAddress) {
  if (const std::string emulator = testing::Emulator(); !emulator.empty()) {
    GTEST_SKIP() << emulator << " fails the accept of a connection reset while queued";
  }
  constexpr int kPeers = 60;
  std::vector<std::string> peers;
  for (int i = 0; i < kPeers; ++i) {
    auto conn = Connect();
    ASSERT_TRUE(conn);
    const std::string opening =
        i % 2 == 0 ? Frame(R"({"client":"x","type":"hello","v":1})") : Header(40) + "{\"ty";
    ASSERT_TRUE(conn->Write(opening).has_value());
    peers.push_back(conn->LocalAddr());
    Reset(*conn);
  }
  for (const std::string& peer : peers) {
    EXPECT_FALSE(log_.WaitFor(peer, 1).empty()) << peer;
  }
  ExpectIdle();
  for (const auto& line : log_.All()) {
    EXPECT_FALSE(line.starts_with("[?]")) << line;
  }
  ExpectServesANormalClient();
}

// The address comes from the accept: a peer that reset while it waited in
// the backlog still has its name, where the socket can no longer tell it.
TEST(AcceptedConnection, KnowsThePeerThatResetBeforeTheAccept) {
  if (const std::string emulator = testing::Emulator(); !emulator.empty()) {
    GTEST_SKIP() << emulator << " fails the accept of a connection reset while queued";
  }
  auto listener = net::Listener::Listen(0);
  ASSERT_TRUE(listener) << listener.error().text();
  auto peer = net::Dial("127.0.0.1:" + std::to_string((*listener)->Port()), 5s);
  ASSERT_TRUE(peer) << peer.error().text();
  const std::string name = (*peer)->LocalAddr();
  ASSERT_TRUE((*peer)->Write(Frame(R"({"type":"bye"})")).has_value());
  testing::ResetOnClose((*peer)->fd());
  (void)(*peer)->Close();             // the reset is the point
  std::this_thread::sleep_for(50ms);  // the reset reaches the queued connection

  auto conn = (*listener)->Accept();
  ASSERT_TRUE(conn) << conn.error().text();
  EXPECT_EQ((*conn)->RemoteAddr(), name);
}

}  // namespace
}  // namespace wavetally::faults
