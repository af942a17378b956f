/*
 * Pins down the frame format and its failures through an in-memory stream: a four-byte big-endian
 * length, then that many payload bytes. The write tests look at the list of writes the stream
 * recorded, so they check how the bytes were grouped as well as what they were. The read tests
 * feed prepared bytes in, then check the result and, where it matters, what is left unread. Errors
 * are checked by their exact text and often by kind as well, since added context must not hide the
 * kind from `base::Is`.
 */
#include "wire/frame.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/memory_stream.hpp"

namespace wavetally::wire {
namespace {

using base::ErrorKind;
using testing::MemoryStream;

// Most significant byte first; each cast keeps the low eight bits of the shifted value. For 10 the
// bytes are 00 00 00 0a. Tests call this directly when the declared length must differ from the
// bytes that follow.
std::string Header(std::uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
          static_cast<char>(n)};
}

std::string Frame(std::string_view payload) {
  return Header(static_cast<std::uint32_t>(payload.size())) + std::string(payload);
}

TEST(WriteFrame, PrefixesTheLengthAndWritesOnce) {
  MemoryStream empty;
  ASSERT_TRUE(WriteFrame(empty, "").has_value());
  // The explicit count is needed because a string built from a plain literal would stop at its
  // first zero byte.
  EXPECT_EQ(empty.writes(), std::vector<std::string>{std::string(4, '\0')});

  MemoryStream largest;
  // Exactly the limit, which must still be accepted: 1048576 is 0x00100000, hence the header bytes
  // 00 10 00 00 below.
  const std::string payload(MaxFrameSize, 'x');
  ASSERT_TRUE(WriteFrame(largest, payload).has_value());
  // Header and payload must arrive as one write. The check is fatal because the next line indexes
  // the first write.
  ASSERT_EQ(largest.writes().size(), 1u);
  EXPECT_EQ(largest.writes()[0], std::string("\x00\x10\x00\x00", 4) + payload);

  MemoryStream bye;
  ASSERT_TRUE(WriteMessage(bye, NewBye()).has_value());
  EXPECT_EQ(bye.writes(),
            std::vector<std::string>{std::string("\x00\x00\x00\x0e", 4) + R"({"type":"bye"})"});
}

TEST(WriteFrame, RefusesOversizedPayloadsAndWritesNothing) {
  MemoryStream stream;
  auto written = WriteFrame(stream, std::string(MaxFrameSize + 1, 'x'));
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().text(),
            "wire: frame larger than max allowed: have 1048577 bytes, max is 1048576");
  EXPECT_TRUE(base::Is(written.error(), ErrorKind::FrameTooLarge));
  EXPECT_TRUE(stream.writes().empty());
}

TEST(WriteMessage, ReportsEncodingAndStreamFailures) {
  MemoryStream stream;
  // The type says hello but no hello payload is set, so encoding fails before anything reaches the
  // stream.
  Message hello;
  hello.Type = TypeHello;
  auto unencodable = WriteMessage(stream, hello);
  ASSERT_FALSE(unencodable.has_value());
  EXPECT_EQ(unencodable.error().text(), "wire: encode message: wire: hello payload is nil");
  EXPECT_TRUE(stream.writes().empty());

  // Set once, this failure has to hold for both writes below. Each function adds its own prefix to
  // the text, while the kind stays Timeout.
  stream.fail_writes(base::Error(ErrorKind::Timeout, "i/o timeout"));
  auto framed = WriteMessage(stream, NewBye());
  ASSERT_FALSE(framed.has_value());
  EXPECT_EQ(framed.error().text(), "wire: write frame: i/o timeout");
  EXPECT_TRUE(base::Is(framed.error(), ErrorKind::Timeout));

  auto raw = WriteRawChunk(stream, "data");
  ASSERT_FALSE(raw.has_value());
  EXPECT_EQ(raw.error().text(), "wire: write raw chunk: i/o timeout");
  EXPECT_TRUE(base::Is(raw.error(), ErrorKind::Timeout));
}

TEST(WriteRawChunk, WritesTheBytesAsTheyAre) {
  MemoryStream stream;
  // A length prefix would show up here as four extra bytes, and a split chunk as more than one
  // recorded write.
  const std::string chunk(65536, '\xab');
  ASSERT_TRUE(WriteRawChunk(stream, chunk).has_value());
  EXPECT_EQ(stream.writes(), std::vector<std::string>{chunk});
}

TEST(ReadFrame, ChecksTheDeclaredLengthBeforeReadingOn) {
  struct Case {
    std::uint32_t declared;
    std::string want;
  };
  const Case cases[] = {
      {MaxFrameSize + 1,
       "wire: frame larger than max allowed: declared 1048577 bytes, max is 1048576"},
      {0xFFFFFFFFu,
       "wire: frame larger than max allowed: declared 4294967295 bytes, max is 1048576"},
  };
  for (const auto& c : cases) {
    // Only four bytes follow the header, far fewer than declared, so a reader that went on to the
    // payload would consume them or report an early end instead of the size.
    MemoryStream stream(Header(c.declared) + "rest");
    auto frame = ReadFrame(stream);
    ASSERT_FALSE(frame.has_value());
    EXPECT_EQ(frame.error().text(), c.want);
    EXPECT_TRUE(base::Is(frame.error(), ErrorKind::FrameTooLarge));
    EXPECT_EQ(stream.rest(), "rest");  // the payload stays unread
  }

  const std::string payload(MaxFrameSize, 'y');
  MemoryStream largest(Frame(payload));
  auto frame = ReadFrame(largest);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(*frame, payload);
}

TEST(ReadFrame, EmptyFrameNeedsNoFurtherRead) {
  MemoryStream stream(Header(0) + "raw");
  // Four bytes per read is just enough for the header in one go, so a read count of 1 shows that
  // no read was issued for the empty payload.
  stream.set_max_read(4);
  auto frame = ReadFrame(stream);
  ASSERT_TRUE(frame.has_value());
  EXPECT_TRUE(frame->empty());
  EXPECT_EQ(stream.reads(), 1u);
  EXPECT_EQ(stream.rest(), "raw");

  // An empty frame is valid at the frame level but is not valid JSON, so here the error comes from
  // decoding rather than reading.
  MemoryStream again(Header(0));
  auto msg = ReadMessage(again);
  ASSERT_FALSE(msg.has_value());
  EXPECT_EQ(msg.error().text(), "wire: decode type field: json: unexpected end of JSON input");
}

TEST(ReadMessage, TellsEndOfStreamFromAnUnexpectedEnd) {
  struct Case {
    std::string input;
    std::string want;
    bool end_of_stream;
    bool unexpected_end;
  };
  // In order: no bytes at all, half a header, a full header with no payload, and 5 of 10 payload
  // bytes. The third case still counts as EndOfStream although a frame was begun, so that kind
  // alone does not prove the stream ended between frames; only the text tells the two apart.
  const Case cases[] = {
      {"", "EOF", true, false},
      {std::string(2, '\0'), "unexpected EOF", false, true},
      {Header(10), "wire: read frame payload: EOF", true, false},
      {Header(10) + "12345", "wire: read frame payload: unexpected EOF", false, true},
  };
  for (const auto& c : cases) {
    MemoryStream stream(c.input);
    auto msg = ReadMessage(stream);
    ASSERT_FALSE(msg.has_value());
    EXPECT_EQ(msg.error().text(), c.want);
    EXPECT_EQ(base::Is(msg.error(), ErrorKind::EndOfStream), c.end_of_stream) << c.want;
    EXPECT_EQ(base::Is(msg.error(), ErrorKind::UnexpectedEnd), c.unexpected_end) << c.want;
  }
}

TEST(ReadMessage, PassesOtherStreamFailuresThrough) {
  const base::Error reset(ErrorKind::Other, "read tcp a->b: connection reset by peer");
  // One header byte arrives before the failure. Errors in the header come back with their text
  // unchanged, whereas those in the payload gain a prefix, as the second half shows.
  MemoryStream in_header(std::string(1, '\0'));
  in_header.fail_reads_at_end(reset);
  auto header = ReadMessage(in_header);
  ASSERT_FALSE(header.has_value());
  EXPECT_EQ(header.error().text(), reset.text());

  MemoryStream in_payload(Header(3) + "x");
  in_payload.fail_reads_at_end(base::Error(ErrorKind::Timeout, "i/o timeout"));
  auto payload = ReadMessage(in_payload);
  ASSERT_FALSE(payload.has_value());
  EXPECT_EQ(payload.error().text(), "wire: read frame payload: i/o timeout");
  EXPECT_TRUE(base::Is(payload.error(), ErrorKind::Timeout));
}

TEST(ReadMessage, AssemblesFramesFromSingleByteReads) {
  MemoryStream stream(Frame(R"({"seq":7,"ts_ns":9,"type":"pong"})"));
  // The header and the 33-byte payload then take one read per byte, so both parts must keep
  // reading until complete.
  stream.set_max_read(1);
  auto msg = ReadMessage(stream);
  ASSERT_TRUE(msg.has_value()) << msg.error().text();
  EXPECT_EQ(*msg, NewPong(7, 9));
}

TEST(ReadMessage, NeverReadsPastItsFrame) {
  MemoryStream two(Frame(R"({"type":"ready"})") + Frame(R"({"type":"bye"})"));
  auto first = ReadMessage(two);
  auto second = ReadMessage(two);
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_EQ(*first, NewReady());
  EXPECT_EQ(*second, NewBye());

  // The raw bytes begin like a header declaring 5 bytes, so a reader that looked ahead for another
  // frame would eat into them. The count of 12 keeps the leading zero bytes: four, then the eight
  // of the text.
  const std::string raw = std::string("\x00\x00\x00\x05raw bulk", 12);
  MemoryStream with_raw(Frame(R"({"type":"ready"})") + raw);
  ASSERT_TRUE(ReadMessage(with_raw).has_value());
  EXPECT_EQ(with_raw.rest(), raw);
}

}  // namespace
}  // namespace wavetally::wire
