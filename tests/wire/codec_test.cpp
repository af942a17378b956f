#include "wire/codec.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/text.hpp"

namespace wavetally::wire {
namespace {

std::string MustEncode(const Message& msg) {
  auto bytes = Encode(msg);
  EXPECT_TRUE(bytes.has_value()) << bytes.error().text();
  return bytes ? *bytes : std::string();
}

std::string EncodeError(const Message& msg) {
  auto bytes = Encode(msg);
  EXPECT_FALSE(bytes.has_value());
  return bytes ? std::string("<encoded>") : bytes.error().text();
}

// Decode's error, which DecodeBounded must give too.
std::string DecodeError(std::string_view data) {
  auto msg = Decode(data);
  EXPECT_FALSE(msg.has_value()) << "decoded: " << data;
  if (msg) return "<decoded>";
  auto bounded = DecodeBounded(data);
  EXPECT_FALSE(bounded.has_value()) << "bounded decoded: " << data;
  if (!bounded) {
    EXPECT_EQ(bounded.error().text(), msg.error().text());
  }
  return msg.error().text();
}

Message MustDecode(std::string_view data) {
  auto msg = Decode(data);
  EXPECT_TRUE(msg.has_value()) << data << ": " << msg.error().text();
  return msg ? *msg : Message();
}

TEST(Encode, EveryTypeInItsExactForm) {
  struct Case {
    Message msg;
    std::string want;
  };
  const Case cases[] = {
      {NewHello(), R"({"client":"WaveTallyCLI/0.1","type":"hello","v":1})"},
      {NewHelloAck(), R"({"server":"WaveTallyCLI/0.1","type":"hello_ack","v":1})"},
      {NewPing(0, 1718000000123456789), R"({"seq":0,"ts_ns":1718000000123456789,"type":"ping"})"},
      {NewPong(0, 1718000000123456789), R"({"seq":0,"ts_ns":1718000000123456789,"type":"pong"})"},
      {NewDownloadStream(10000), R"({"duration_ms":10000,"type":"download_stream"})"},
      {NewUploadStream(10000), R"({"duration_ms":10000,"type":"upload_stream"})"},
      {NewReady(), R"({"type":"ready"})"},
      {NewUploadDone(1234567890, 10012),
       R"({"bytes_received":1234567890,"duration_ms":10012,"type":"upload_done"})"},
      {NewError("version_mismatch", "Receiver speaks protocol v1, client speaks v2"),
       R"({"code":"version_mismatch","message":"Receiver speaks protocol v1, client speaks v2","type":"error"})"},
      {NewBye(), R"({"type":"bye"})"},
      {NewPing(-1, std::numeric_limits<std::uint64_t>::max()),
       R"({"seq":-1,"ts_ns":18446744073709551615,"type":"ping"})"},
      {NewUploadDone(std::numeric_limits<std::int64_t>::min(), 0),
       R"({"bytes_received":-9223372036854775808,"duration_ms":0,"type":"upload_done"})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MustEncode(c.msg), c.want);
  EXPECT_EQ(MustEncode(NewBye()).size(), 14u);
  EXPECT_EQ(MustEncode(NewReady()).size(), 16u);
  EXPECT_EQ(MustEncode(NewHello()).size(), 50u);
}

TEST(Encode, StringsAreEscapedForSafeEmbedding) {
  const std::string text = std::string("<a href=\"x\">&\\\t\b\f\n\r\x01\x1f\x7f") +
                           "\xe2\x80\xa8\xe2\x80\xa9" + "caf\xc3\xa9" + "\xff\xe2\x82" + "/";
  EXPECT_EQ(MustEncode(NewError("c", text)),
            R"({"code":"c","message":"\u003ca href=\"x\"\u003e\u0026\\\t\b\f\n\r\u0001\u001f)"
            "\x7f"
            R"(\u2028\u2029)"
            "caf\xc3\xa9"
            R"(\ufffd\ufffd\ufffd/","type":"error"})");
}

TEST(Encode, RefusesMissingPayloadsAndUnknownTypes) {
  struct Case {
    std::string_view type;
    std::string want;
  };
  const Case cases[] = {
      {TypeHello, "wire: hello payload is nil"},
      {TypeHelloAck, "wire: hello_ack payload is nil"},
      {TypePing, "wire: ping payload is nil"},
      {TypePong, "wire: pong payload is nil"},
      {TypeDownloadStream, "wire: download_stream payload is nil"},
      {TypeUploadStream, "wire: upload_stream payload is nil"},
      {TypeUploadDone, "wire: upload_done payload is nil"},
      {TypeError, "wire: error payload is nil"},
      {"", R"(wire: unknown message type "")"},
      {"Ping", R"(wire: unknown message type "Ping")"},
      {"a\"b\n", R"(wire: unknown message type "a\"b\n")"},
  };
  for (const auto& c : cases) {
    Message msg;
    msg.Type = c.type;
    EXPECT_EQ(EncodeError(msg), c.want);
  }
}

TEST(Encode, ReadsOnlyThePayloadOfTheType) {
  Message msg = NewPing(3, 4);
  msg.Pong = PongPayload{99, 99};
  msg.Hello = HelloPayload{"x", 9};
  EXPECT_EQ(MustEncode(msg), R"({"seq":3,"ts_ns":4,"type":"ping"})");
}

TEST(Decode, AcceptsWhatTheReadingRulesAllow) {
  auto ping = [](std::int64_t seq, std::uint64_t ts) { return NewPing(seq, ts); };
  auto hello = [](std::string client, std::int64_t v) {
    Message m = NewHello();
    m.Hello = HelloPayload{std::move(client), v};
    return m;
  };
  struct Case {
    std::string in;
    Message want;
  };
  const Case cases[] = {
      {R"({"type":"ping"})", ping(0, 0)},
      {R"({"type":"bye","seq":"x"})", NewBye()},
      {R"({"type":"ready","anything":[1,{"a":null}]})", NewReady()},
      {R"({"TYPE":"pong","Seq":4})", NewPong(4, 0)},
      {R"({"type":"ping","seq":1,"seq":2})", ping(2, 0)},
      {R"({"type":"ping","seq":3,"SEQ":null})", ping(3, 0)},
      {R"({"v":2,"type":"hello"})", hello("", 2)},
      {R"({"type":"hello","client":null,"v":null})", hello("", 0)},
      {R"({"\u0074ype":"p\u0069ng","s\u0045q":5})", ping(5, 0)},
      {"{\"type\":\"ping\",\"\xc5\xbf"
       "eq\":6}",
       ping(6, 0)},  // U+017F folds with s
      {R"({"type":"ping","seq":-0,"ts_ns":0})", ping(0, 0)},
      {R"({"type":"ping","seq":-9223372036854775808,"ts_ns":18446744073709551615})",
       ping(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::uint64_t>::max())},
      {" \t\r\n{ \"type\" : \"ping\" , \"seq\" : 7 } \n", ping(7, 0)},
      {R"({"type":"ping","x":{"seq":9,"y":[[],{},"}",true,false,null,-1.5e+3]},"seq":8})",
       ping(8, 0)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MustDecode(c.in), c.want) << c.in;
}

TEST(Decode, UnescapesStringsAndRepairsBadText) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {R"(a\"\\\/\b\f\n\r\t)", "a\"\\/\b\f\n\r\t"},
      {R"(\u00e9\u20AC\ud83d\ude00)", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
      {R"(\ud800x)", "\xef\xbf\xbdx"},  // lone high surrogate
      {R"(\udc00)", "\xef\xbf\xbd"},    // lone low surrogate
      {R"(\ud800\u0041)",
       "\xef\xbf\xbd"
       "A"},                                                      // next escape read on its own
      {R"(\ud800\ud800\udc00)", "\xef\xbf\xbd\xf0\x90\x80\x80"},  // second high pairs
      {"\xff"
       "a\xe2\x82"
       "b",
       "\xef\xbf\xbd"
       "a\xef\xbf\xbd\xef\xbf\xbd"
       "b"},
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // encoded surrogate
      {"caf\xc3\xa9 \xe2\x80\xa8", "caf\xc3\xa9 \xe2\x80\xa8"},
  };
  for (const auto& c : cases) {
    Message msg = MustDecode(R"({"type":"error","code":"c","message":")" + c.in + "\"}");
    ASSERT_TRUE(msg.Error.has_value()) << c.in;
    EXPECT_EQ(msg.Error->Message, c.want) << c.in;
  }
}

TEST(Decode, ReportsEachFaultWithItsPrefix) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"", "wire: decode type field: json: unexpected end of JSON input"},
      {"  ", "wire: decode type field: json: unexpected end of JSON input"},
      {"[]", "wire: decode type field: json: cannot read array as an object"},
      {R"("ping")", "wire: decode type field: json: cannot read string as an object"},
      {"12", "wire: decode type field: json: cannot read number as an object"},
      {"true", "wire: decode type field: json: cannot read bool as an object"},
      {R"({"type":1})",
       R"(wire: decode type field: json: field "type" wants a string, got number)"},
      {R"({"type":["ping"]})",
       R"(wire: decode type field: json: field "type" wants a string, got array)"},
      {R"({"type":"ping"} {})",
       "wire: decode type field: json: invalid character '{' after top-level value"},
      {R"({"type":"bye","x":[1,]})",
       "wire: decode type field: json: invalid character ']' looking for beginning of value"},
      {R"({"type":"bye",})",
       "wire: decode type field: json: invalid character '}' looking for beginning of object "
       "key string"},
      {R"({"type":"bye","n":01})",
       "wire: decode type field: json: invalid character '1' after object key:value pair"},
      {R"({"type":"bye","n":-})",
       "wire: decode type field: json: invalid character '}' in numeric literal"},
      {R"({"type":"bye","n":1.})",
       "wire: decode type field: json: invalid character '}' after decimal point in numeric "
       "literal"},
      {R"({"type":"bye","s":"\x"})",
       "wire: decode type field: json: invalid character 'x' in string escape code"},
      {R"({"type":"bye","s":"\u12G4"})",
       "wire: decode type field: json: invalid character 'G' in \\u hexadecimal character escape"},
      {"{\"type\":\"bye\",\"s\":\"a\tb\"}",
       "wire: decode type field: json: invalid character '\\x09' in string literal"},
      {R"({"type":"bye","b":tru})",
       "wire: decode type field: json: invalid character '}' in "
       "literal true"},
      {R"({"type":"bye")", "wire: decode type field: json: unexpected end of JSON input"},
      {R"({"type":"bye)", "wire: decode type field: json: unexpected end of JSON input"},
      {R"({"type" "bye"})",
       "wire: decode type field: json: invalid character '\"' after object key"},
      {"{}", R"(wire: unknown message type "")"},
      {R"({"type":null})", R"(wire: unknown message type "")"},
      {"null", R"(wire: unknown message type "")"},
      {R"({"type":"PONG"})", R"(wire: unknown message type "PONG")"},
      {R"({"type":"x\u0000\u00a0"})", R"(wire: unknown message type "x\x00\u00a0")"},
      {R"({"type":"ping","seq":"3"})",
       R"(wire: decode ping: json: field "seq" wants an integer, got string)"},
      {R"({"type":"ping","seq":1.5})",
       R"(wire: decode ping: json: field "seq" wants an integer, got 1.5)"},
      {R"({"type":"ping","seq":1e3})",
       R"(wire: decode ping: json: field "seq" wants an integer, got 1e3)"},
      {R"({"type":"ping","seq":9223372036854775808})",
       R"(wire: decode ping: json: field "seq" value 9223372036854775808 out of range)"},
      {R"({"type":"ping","ts_ns":-1})",
       R"(wire: decode ping: json: field "ts_ns" wants an unsigned integer, got -1)"},
      {R"({"type":"ping","ts_ns":-0})",
       R"(wire: decode ping: json: field "ts_ns" wants an unsigned integer, got -0)"},
      {R"({"type":"ping","ts_ns":18446744073709551616})",
       R"(wire: decode ping: json: field "ts_ns" value 18446744073709551616 out of range)"},
      {R"({"type":"ping","seq":1,"seq":true})",
       R"(wire: decode ping: json: field "seq" wants an integer, got bool)"},
      {R"({"type":"hello","client":5})",
       R"(wire: decode hello: json: field "client" wants a string, got number)"},
      {R"({"type":"hello_ack","server":{}})",
       R"(wire: decode hello_ack: json: field "server" wants a string, got object)"},
      {R"({"type":"pong","seq":[]})",
       R"(wire: decode pong: json: field "seq" wants an integer, got array)"},
      {R"({"type":"download_stream","duration_ms":"1"})",
       R"(wire: decode download_stream: json: field "duration_ms" wants an integer, got string)"},
      {R"({"type":"upload_stream","Duration_MS":0.0})",
       R"(wire: decode upload_stream: json: field "duration_ms" wants an integer, got 0.0)"},
      {R"({"type":"upload_done","bytes_received":false})",
       R"(wire: decode upload_done: json: field "bytes_received" wants an integer, got bool)"},
      {R"({"type":"error","message":1})",
       R"(wire: decode error: json: field "message" wants a string, got number)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DecodeError(c.in), c.want) << c.in;
}

// A peer's text enters a decode error bounded: the first 1024 bytes and the
// length, whatever the frame holds.
TEST(Decode, QuotesAtMost1024BytesOfPeerText) {
  const std::size_t big = 1 << 20;
  const std::string k1024(1024, 'A');
  std::string del_quoted;
  for (int i = 0; i < 1024; ++i)
    del_quoted += "\\x7f";
  struct Case {
    std::string name;
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"type of 1024 bytes", R"({"type":")" + k1024 + R"("})",
       R"(wire: unknown message type ")" + k1024 + '"'},
      {"type of 1025 bytes", R"({"type":")" + k1024 + R"(B"})",
       R"(wire: unknown message type ")" + k1024 + R"("... (1025 bytes))"},
      {"type of a megabyte of DEL", R"({"type":")" + std::string(big, '\x7f') + R"("})",
       R"(wire: unknown message type ")" + del_quoted + R"("... (1048576 bytes))"},
      // The length is that of the text, each invalid byte decoded as U+FFFD
      // (3 bytes); the cut keeps whole characters only (341 of them).
      {"type of invalid bytes", R"({"type":")" + std::string(2000, '\x80') + R"("})",
       "wire: unknown message type \"" +
           [] {
             std::string s;
             for (int i = 0; i < 341; ++i)
               s += "\xef\xbf\xbd";
             return s;
           }() +
           "\"... (6000 bytes)"},
      {"integer of a megabyte", R"({"type":"ping","seq":)" + std::string(big, '1') + "}",
       R"(wire: decode ping: json: field "seq" value )" + std::string(1024, '1') + "... (" +
           std::to_string(big) + " bytes) out of range"},
      {"fraction of 1025 bytes", R"({"type":"ping","seq":1.)" + std::string(1023, '5') + "}",
       R"(wire: decode ping: json: field "seq" wants an integer, got 1.)" + std::string(1022, '5') +
           "... (1025 bytes)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeError(c.in), c.want) << c.name;
  }
  // Escapes are resolved before the cut: 1000 escaped backslashes and 1000
  // letters are 2000 bytes of text, whose first 1024 quote as 2000
  // backslashes and 24 letters.
  std::string escaped;
  for (int i = 0; i < 1000; ++i)
    escaped += R"(\\)";
  escaped += std::string(1000, 'n');
  EXPECT_EQ(DecodeError(R"({"type":")" + escaped + R"("})"),
            R"(wire: unknown message type ")" + std::string(2000, '\\') + std::string(24, 'n') +
                R"("... (2000 bytes))");
  // A long text that grows as it decodes is still decoded whole.
  std::string replaced;
  for (int i = 0; i < 300; ++i)
    replaced += "\xef\xbf\xbd";
  EXPECT_EQ(MustDecode(R"({"type":"hello","client":")" + std::string(300, '\x80') + R"(\n"})")
                .Hello->Client,
            replaced + "\n");
}

// Decoding from an owned frame lets a long string take over the frame's
// buffer; what it decodes must be exactly what decoding a view gives.
TEST(Decode, FromAnOwnedFrameGivesTheSameMessage) {
  const std::string big(100000, 'x');
  std::string escapes;
  for (int i = 0; i < 20000; ++i)
    escapes += R"(\n\u00e9\ud83d\ude00\\)";
  const std::string cases[] = {
      R"({"type":"hello","v":1,"client":")" + big + R"("})",
      R"({"client":")" + big + R"(","type":"hello","v":1})",  // the buffer is cut at both ends
      R"({"type":"hello","client":")" + escapes + R"("})",
      R"({"type":"hello","client":")" + std::string(100000, '\x80') + R"("})",  // grows: copied
      R"({"type":"hello","client":")" + big + R"(","client":"short"})",         // the last one wins
      R"({"type":"hello","client":")" + big + R"(","client":null})",            // null keeps it
      R"({"type":"error","code":")" + big + R"(","message":")" + big + R"(y"})",
      R"({"type":"hello_ack","server":")" + big + R"(","v":1})",
      R"({"type":"hello","client":"short","v":1})",
  };
  for (const std::string& c : cases) {
    SCOPED_TRACE(c.substr(0, 40));
    const Message viewed = MustDecode(c);
    auto owned = Decode(std::string(c));
    ASSERT_TRUE(owned.has_value()) << owned.error().text();
    EXPECT_EQ(*owned, viewed);
  }
  // A failure after a long string leaves nothing half-decoded.
  EXPECT_EQ(
      Decode(std::string(R"({"type":"hello","client":")" + big + R"(","v":"1"})")).error().text(),
      R"(wire: decode hello: json: field "v" wants an integer, got string)");
}

// The receiver's decode keeps only what a bounded quote shows of a text, and
// the quote of a client name comes out as the whole name's would.
TEST(DecodeBounded, KeepsWhatABoundedQuoteShowsOfEveryText) {
  std::string escapes;
  for (int i = 0; i < 20000; ++i)
    escapes += R"(\n\u00e9\ud83d\ude00\\)";
  std::string straddling(1023, 'a');  // a three-byte character across the cut
  for (int i = 0; i < 10; ++i)
    straddling += "\xe6\x97\xa5";
  const std::string big(100000, 'x');
  const std::string clients[] = {
      R"("WaveTallyCLI/0.1")",
      R"("")",
      "null",
      '"' + std::string(1024, 'a') + '"',
      '"' + std::string(1025, 'a') + '"',
      '"' + std::string(1030, 'a') + '"',
      '"' + straddling + '"',
      '"' + std::string(100000, '\x80') + '"',  // decodes three times longer
      '"' + std::string(1020, 'a') + std::string(10, '\x80') + '"',
      '"' + escapes + '"',
      '"' + big + R"(","client":"short")",  // the last one wins
      '"' + big + R"(","client":null)",     // null keeps it
  };
  for (const std::string& client : clients) {
    const std::string in = R"({"type":"hello","v":1,"client":)" + client + "}";
    SCOPED_TRACE(in.substr(0, 60));
    const Message full = MustDecode(in);
    auto bounded = DecodeBounded(in);
    ASSERT_TRUE(bounded.has_value()) << bounded.error().text();
    ASSERT_TRUE(bounded->msg.Hello.has_value());
    const HelloPayload& hello = *bounded->msg.Hello;
    EXPECT_EQ(hello.V, 1);
    EXPECT_EQ(bounded->client_size, full.Hello->Client.size());
    EXPECT_EQ(base::QuoteBounded(hello.Client, bounded->client_size),
              base::QuoteBounded(full.Hello->Client));
    EXPECT_TRUE(full.Hello->Client.starts_with(hello.Client));
    EXPECT_LE(hello.Client.size(), base::kPeerTextLimit + 8);
  }

  // Texts the receiver never shows are bounded all the same.
  const std::string invalid(100000, '\x80');
  const std::string error =
      R"({"type":"error","code":")" + invalid + R"(","message":")" + invalid + R"("})";
  auto bounded = DecodeBounded(error);
  ASSERT_TRUE(bounded.has_value()) << bounded.error().text();
  ASSERT_TRUE(bounded->msg.Error.has_value());
  EXPECT_LE(bounded->msg.Error->Code.size(), base::kPeerTextLimit + 8);
  EXPECT_LE(bounded->msg.Error->Message.size(), base::kPeerTextLimit + 8);
  EXPECT_TRUE(MustDecode(error).Error->Message.starts_with(bounded->msg.Error->Message));

  // Messages without long text come out as Decode gives them.
  for (const Message& m : {NewHello(), NewPing(7, 99), NewDownloadStream(5), NewBye()}) {
    auto same = DecodeBounded(MustEncode(m));
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(same->msg, m);
  }
}

TEST(Decode, RefusesDeepNestingWithoutExhaustingTheStack) {
  auto nested = [](std::size_t depth) {
    return R"({"type":"ping","x":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') +
           "}";
  };
  EXPECT_EQ(MustDecode(nested(10000)), NewPing(0, 0));  // the object itself is level one
  auto too_deep = Decode(nested(10001));
  ASSERT_FALSE(too_deep.has_value());
  EXPECT_TRUE(base::Is(too_deep.error(), base::ErrorKind::NestingTooDeep));
  EXPECT_EQ(too_deep.error().text(), "wire: decode type field: json: exceeded max depth of 10000");

  // What a full frame can hold: half a million openings, never closed.
  auto flood = Decode(std::string(500000, '['));
  ASSERT_FALSE(flood.has_value());
  EXPECT_TRUE(base::Is(flood.error(), base::ErrorKind::NestingTooDeep));
}

TEST(Decode, GivesBackEveryMessageThatWasEncoded) {
  const std::vector<std::string> texts = {"",
                                          "plain",
                                          "quote \" backslash \\ slash /",
                                          "\t\n\r\b\f\x01\x1f\x7f",
                                          "<>&",
                                          "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80",
                                          "\xe2\x80\xa8\xe2\x80\xa9",
                                          "\xef\xbb\xbf\xc2\xa0"};
  std::vector<Message> msgs = {
      NewHello(),     NewHelloAck(),        NewReady(),          NewBye(),           NewPing(-1, 0),
      NewPong(42, 1), NewDownloadStream(0), NewUploadStream(-5), NewUploadDone(7, 8)};
  for (const auto& t : texts)
    msgs.push_back(NewError(t, t));
  for (const auto& m : msgs)
    EXPECT_EQ(MustDecode(MustEncode(m)), m) << MustEncode(m);
}

TEST(Decode, LeavesTypeSetOnAFailedFill) {
  Message msg;
  auto filled = msg.UnmarshalJSON(R"({"type":"ping","seq":"x"})");
  ASSERT_FALSE(filled.has_value());
  EXPECT_EQ(msg.Type, "ping");
  EXPECT_FALSE(msg.Ping.has_value());
}

}  // namespace
}  // namespace wavetally::wire
