#include "wire/codec.hpp"

#include <fmt/format.h>

#include <span>
#include <utility>

#include "base/text.hpp"
#include "wire/json_reader.hpp"
#include "wire/json_writer.hpp"

namespace wavetally::wire {

using base::Fail;
using base::Result;

namespace {

void AppendValue(std::string& out, const std::string& v) {
  json::AppendString(out, v);
}
void AppendValue(std::string& out, std::int64_t v) {
  json::AppendInt(out, v);
}
void AppendValue(std::string& out, std::uint64_t v) {
  json::AppendUint(out, v);
}

Result<std::optional<std::string>> ReadValue(const json::Value& v, std::string_view key,
                                             std::string*) {
  return json::ReadString(v, key);
}
Result<std::optional<std::int64_t>> ReadValue(const json::Value& v, std::string_view key,
                                              std::int64_t*) {
  return json::ReadInt64(v, key);
}
Result<std::optional<std::uint64_t>> ReadValue(const json::Value& v, std::string_view key,
                                               std::uint64_t*) {
  return json::ReadUint64(v, key);
}

// One payload field: its JSON key and how to write and read it. Each type's
// table is sorted by key, which is the order the output form requires.
template <typename P>
struct Field {
  std::string_view key;
  void (*write)(std::string& out, const P& payload);
  Result<void> (*read)(P& payload, const json::Value& value, std::string_view key);
};

template <auto Member>
struct MemberOf;
template <typename P, typename T, T P::*Member>
struct MemberOf<Member> {
  using Payload = P;
};

template <auto Member>
constexpr auto MakeField(std::string_view key) {
  using P = typename MemberOf<Member>::Payload;
  return Field<P>{
      key,
      [](std::string& out, const P& payload) { AppendValue(out, payload.*Member); },
      [](P& payload, const json::Value& value, std::string_view k) -> Result<void> {
        auto read = ReadValue(value, k, &(payload.*Member));
        if (!read) return Fail(std::move(read).error());
        if (*read) payload.*Member = std::move(**read);  // null keeps the field
        return {};
      },
  };
}

constexpr Field<HelloPayload> kHelloFields[] = {
    MakeField<&HelloPayload::Client>("client"),
    MakeField<&HelloPayload::V>("v"),
};
constexpr Field<HelloAckPayload> kHelloAckFields[] = {
    MakeField<&HelloAckPayload::Server>("server"),
    MakeField<&HelloAckPayload::V>("v"),
};
constexpr Field<PingPayload> kPingFields[] = {
    MakeField<&PingPayload::Seq>("seq"),
    MakeField<&PingPayload::TsNs>("ts_ns"),
};
constexpr Field<PongPayload> kPongFields[] = {
    MakeField<&PongPayload::Seq>("seq"),
    MakeField<&PongPayload::TsNs>("ts_ns"),
};
constexpr Field<DownloadStreamPayload> kDownloadStreamFields[] = {
    MakeField<&DownloadStreamPayload::DurationMs>("duration_ms"),
};
constexpr Field<UploadStreamPayload> kUploadStreamFields[] = {
    MakeField<&UploadStreamPayload::DurationMs>("duration_ms"),
};
constexpr Field<UploadDonePayload> kUploadDoneFields[] = {
    MakeField<&UploadDonePayload::BytesReceived>("bytes_received"),
    MakeField<&UploadDonePayload::DurationMs>("duration_ms"),
};
constexpr Field<ErrorPayload> kErrorFields[] = {
    MakeField<&ErrorPayload::Code>("code"),
    MakeField<&ErrorPayload::Message>("message"),
};

constexpr std::string_view kTypeKey = "type";

base::Error UnknownType(std::string_view type, std::size_t total) {
  return base::MakeError("wire: unknown message type " + base::QuoteBounded(type, total));
}

// The longest type name, escaped to the hilt (\uXXXX per character): a raw
// type value longer than this names no type of ours.
constexpr std::size_t kMaxRawTypeSize = 2 + 6 * TypeDownloadStream.size();

void AppendKey(std::string& out, std::string_view key) {
  if (out.size() > 1) out.push_back(',');
  out.push_back('"');
  out.append(key);
  out.append("\":");
}

void AppendTypeMember(std::string& out, std::string_view type) {
  AppendKey(out, kTypeKey);
  json::AppendString(out, type);
}

template <typename P>
std::string EncodeObject(std::string_view type, const P& payload,
                         std::span<const Field<P>> fields) {
  std::string out;
  out.reserve(96);
  out.push_back('{');
  bool type_written = false;
  for (const Field<P>& f : fields) {
    if (!type_written && f.key > kTypeKey) {
      AppendTypeMember(out, type);
      type_written = true;
    }
    AppendKey(out, f.key);
    f.write(out, payload);
  }
  if (!type_written) AppendTypeMember(out, type);
  out.push_back('}');
  return out;
}

template <typename P>
Result<std::string> EncodePayload(std::string_view type, const std::optional<P>& payload,
                                  std::span<const Field<P>> fields) {
  if (!payload) return Fail(base::MakeError(fmt::format("wire: {} payload is nil", type)));
  return EncodeObject(type, *payload, fields);
}

std::string EncodeBare(std::string_view type) {
  std::string out = "{";
  AppendTypeMember(out, type);
  out.push_back('}');
  return out;
}

// The type pass: syntax of the whole input, then the last "type" member's
// raw string value ("" when there is none). The value is not unescaped here:
// a peer's megabyte-long type is only ever quoted in part.
Result<std::string_view> ReadTypeField(std::string_view data) {
  if (auto valid = json::Validate(data); !valid) return Fail(std::move(valid).error());
  auto cursor = json::MemberCursor::Open(data);
  if (!cursor) return Fail(std::move(cursor).error());
  std::string_view raw = "\"\"";
  while (auto member = cursor->Next()) {
    if (!json::KeyMatches(member->raw_key, kTypeKey)) continue;
    if (member->value.kind == json::Kind::Null) continue;
    if (member->value.kind != json::Kind::String) {
      // The reader's own description of the wrong kind.
      return Fail(json::ReadString(member->value, kTypeKey).error());
    }
    raw = member->value.raw;
  }
  return raw;
}

// The payload pass over input that the type pass has already validated as an
// object. Members apply in order, so the last duplicate wins.
template <typename P>
Result<void> DecodePayload(std::string_view data, std::string_view type, std::optional<P>& slot,
                           std::span<const Field<P>> fields) {
  P payload{};
  auto cursor = json::MemberCursor::Open(data);
  if (!cursor) return Fail(base::Wrapf(std::move(cursor).error(), "wire: decode {}", type));
  while (auto member = cursor->Next()) {
    for (const Field<P>& f : fields) {
      if (!json::KeyMatches(member->raw_key, f.key)) continue;
      if (auto applied = f.read(payload, member->value, f.key); !applied) {
        return Fail(base::Wrapf(std::move(applied).error(), "wire: decode {}", type));
      }
      break;
    }
  }
  slot = std::move(payload);
  return {};
}

}  // namespace

Result<std::string> Message::MarshalJSON() const {
  // Only the payload that belongs to the type is read.
  if (Type == TypeBye || Type == TypeReady) return EncodeBare(Type);
  if (Type == TypeHello) return EncodePayload<HelloPayload>(Type, Hello, kHelloFields);
  if (Type == TypeHelloAck) return EncodePayload<HelloAckPayload>(Type, HelloAck, kHelloAckFields);
  if (Type == TypePing) return EncodePayload<PingPayload>(Type, Ping, kPingFields);
  if (Type == TypePong) return EncodePayload<PongPayload>(Type, Pong, kPongFields);
  if (Type == TypeDownloadStream) {
    return EncodePayload<DownloadStreamPayload>(Type, DownloadStream, kDownloadStreamFields);
  }
  if (Type == TypeUploadStream) {
    return EncodePayload<UploadStreamPayload>(Type, UploadStream, kUploadStreamFields);
  }
  if (Type == TypeUploadDone) {
    return EncodePayload<UploadDonePayload>(Type, UploadDone, kUploadDoneFields);
  }
  if (Type == TypeError) return EncodePayload<ErrorPayload>(Type, Error, kErrorFields);
  return Fail(UnknownType(Type, Type.size()));
}

Result<void> Message::UnmarshalJSON(std::string_view data) {
  auto raw_type = ReadTypeField(data);
  if (!raw_type) return Fail(base::Wrap("wire: decode type field", std::move(raw_type).error()));
  if (raw_type->size() > kMaxRawTypeSize) {
    // Unknown for sure: quote a bounded part without copying all of it.
    const json::UnescapedHead type = json::UnescapeHead(*raw_type, base::kPeerTextLimit + 3);
    return Fail(UnknownType(type.head, type.total));
  }
  Type = json::Unescape(*raw_type);

  if (Type == TypeBye || Type == TypeReady) return {};
  if (Type == TypeHello) return DecodePayload<HelloPayload>(data, Type, Hello, kHelloFields);
  if (Type == TypeHelloAck) {
    return DecodePayload<HelloAckPayload>(data, Type, HelloAck, kHelloAckFields);
  }
  if (Type == TypePing) return DecodePayload<PingPayload>(data, Type, Ping, kPingFields);
  if (Type == TypePong) return DecodePayload<PongPayload>(data, Type, Pong, kPongFields);
  if (Type == TypeDownloadStream) {
    return DecodePayload<DownloadStreamPayload>(data, Type, DownloadStream, kDownloadStreamFields);
  }
  if (Type == TypeUploadStream) {
    return DecodePayload<UploadStreamPayload>(data, Type, UploadStream, kUploadStreamFields);
  }
  if (Type == TypeUploadDone) {
    return DecodePayload<UploadDonePayload>(data, Type, UploadDone, kUploadDoneFields);
  }
  if (Type == TypeError) return DecodePayload<ErrorPayload>(data, Type, Error, kErrorFields);
  return Fail(UnknownType(Type, Type.size()));
}

Result<std::string> Encode(const Message& msg) {
  return msg.MarshalJSON();
}

Result<Message> Decode(std::string_view data) {
  Message msg;
  if (auto filled = msg.UnmarshalJSON(data); !filled) return Fail(std::move(filled).error());
  return msg;
}

}  // namespace wavetally::wire
