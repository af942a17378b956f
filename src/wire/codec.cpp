#include "wire/codec.hpp"

#include <fmt/format.h>

#include <array>
#include <span>
#include <type_traits>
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

// The string members of a payload as read so far: their raw values, decoded
// once the whole object has been read, so that the longest can take over the
// frame's buffer instead of being copied out of it.
class PendingTexts {
 public:
  // Bounded: each member gets only the start of its text (DecodeBounded).
  explicit PendingTexts(bool bounded) : bounded_(bounded) {}

  // The last value for a member wins.
  void Set(std::string* target, std::string_view raw) {
    for (std::size_t i = 0; i < count_; ++i) {
      if (texts_[i].target == target) {
        texts_[i].raw = raw;
        return;
      }
    }
    texts_[count_++] = {target, raw};
  }

  // Decodes every text into its member. The longest may reuse `owned`, the
  // buffer that `data` views, when it is long enough for a copy to matter.
  void Resolve(std::string_view data, std::string* owned) {
    if (bounded_) return ResolveHeads();
    constexpr std::size_t kReuseAbove = 64 * 1024;
    Text* longest = nullptr;
    for (std::size_t i = 0; i < count_; ++i) {
      if (!longest || texts_[i].raw.size() > longest->raw.size()) longest = &texts_[i];
    }
    for (std::size_t i = 0; i < count_; ++i) {
      if (&texts_[i] != longest) *texts_[i].target = json::Unescape(texts_[i].raw);
    }
    if (!longest) return;
    if (owned && longest->raw.size() > kReuseAbove &&
        json::UnescapeInPlace(*owned, static_cast<std::size_t>(longest->raw.data() - data.data()),
                              longest->raw.size())) {
      *longest->target = std::move(*owned);
      return;
    }
    *longest->target = json::Unescape(longest->raw);
  }

  // The full length of the text of `target`, however much of it was kept.
  std::size_t LengthOf(const std::string* target) const {
    for (std::size_t i = 0; i < count_; ++i) {
      if (texts_[i].target == target) return texts_[i].length;
    }
    return target->size();
  }

 private:
  struct Text {
    std::string* target;
    std::string_view raw;
    std::size_t length = 0;
  };

  void ResolveHeads() {
    for (std::size_t i = 0; i < count_; ++i) {
      json::UnescapedHead text = json::UnescapeHead(texts_[i].raw, base::kPeerTextLimit + 3);
      *texts_[i].target = std::move(text.head);
      texts_[i].length = text.total;
    }
  }

  bool bounded_;
  std::array<Text, 2> texts_{};  // no payload has more string members
  std::size_t count_ = 0;
};

// One payload field: its JSON key and how to write and read it. Each type's
// table is sorted by key, which is the order the output form requires.
template <typename P>
struct Field {
  std::string_view key;
  void (*write)(std::string& out, const P& payload);
  Result<void> (*read)(P& payload, const json::Value& value, std::string_view key,
                       PendingTexts& texts);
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
      [](P& payload, const json::Value& value, std::string_view k,
         PendingTexts& texts) -> Result<void> {
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(payload.*Member)>, std::string>) {
          if (value.kind == json::Kind::String) {
            texts.Set(&(payload.*Member), value.raw);
            return {};
          }
        }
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

// How a payload's texts are decoded: in full (`owned`, if set, is the buffer
// that the input views and may be consumed, so that a long string member
// reuses it), or bounded, with the client name's full length in
// `client_size`.
struct TextMode {
  std::string* owned = nullptr;
  std::size_t* client_size = nullptr;
  bool bounded() const { return client_size != nullptr; }
};

// The payload pass over input that the type pass has already validated as an
// object. Members apply in order, so the last duplicate wins.
template <typename P>
Result<void> DecodePayload(std::string_view data, TextMode mode, std::string_view type,
                           std::optional<P>& slot, std::span<const Field<P>> fields) {
  P payload{};
  PendingTexts texts(mode.bounded());
  auto cursor = json::MemberCursor::Open(data);
  if (!cursor) return Fail(base::Wrapf(std::move(cursor).error(), "wire: decode {}", type));
  while (auto member = cursor->Next()) {
    for (const Field<P>& f : fields) {
      if (!json::KeyMatches(member->raw_key, f.key)) continue;
      if (auto applied = f.read(payload, member->value, f.key, texts); !applied) {
        return Fail(base::Wrapf(std::move(applied).error(), "wire: decode {}", type));
      }
      break;
    }
  }
  texts.Resolve(data, mode.owned);
  if constexpr (std::is_same_v<P, HelloPayload>) {
    if (mode.client_size) *mode.client_size = texts.LengthOf(&payload.Client);
  }
  slot = std::move(payload);
  return {};
}

// UnmarshalJSON, its texts decoded as `mode` says.
Result<void> Unmarshal(Message& msg, std::string_view data, TextMode mode) {
  auto raw_type = ReadTypeField(data);
  if (!raw_type) return Fail(base::Wrap("wire: decode type field", std::move(raw_type).error()));
  if (raw_type->size() > kMaxRawTypeSize) {
    // Unknown for sure: quote a bounded part without copying all of it.
    const json::UnescapedHead type = json::UnescapeHead(*raw_type, base::kPeerTextLimit + 3);
    return Fail(UnknownType(type.head, type.total));
  }
  msg.Type = json::Unescape(*raw_type);

  if (msg.Type == TypeBye || msg.Type == TypeReady) return {};
  if (msg.Type == TypeHello)
    return DecodePayload<HelloPayload>(data, mode, msg.Type, msg.Hello, kHelloFields);
  if (msg.Type == TypeHelloAck) {
    return DecodePayload<HelloAckPayload>(data, mode, msg.Type, msg.HelloAck, kHelloAckFields);
  }
  if (msg.Type == TypePing)
    return DecodePayload<PingPayload>(data, mode, msg.Type, msg.Ping, kPingFields);
  if (msg.Type == TypePong)
    return DecodePayload<PongPayload>(data, mode, msg.Type, msg.Pong, kPongFields);
  if (msg.Type == TypeDownloadStream) {
    return DecodePayload<DownloadStreamPayload>(data, mode, msg.Type, msg.DownloadStream,
                                                kDownloadStreamFields);
  }
  if (msg.Type == TypeUploadStream) {
    return DecodePayload<UploadStreamPayload>(data, mode, msg.Type, msg.UploadStream,
                                              kUploadStreamFields);
  }
  if (msg.Type == TypeUploadDone) {
    return DecodePayload<UploadDonePayload>(data, mode, msg.Type, msg.UploadDone,
                                            kUploadDoneFields);
  }
  if (msg.Type == TypeError)
    return DecodePayload<ErrorPayload>(data, mode, msg.Type, msg.Error, kErrorFields);
  return Fail(UnknownType(msg.Type, msg.Type.size()));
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
  return Unmarshal(*this, data, TextMode{});
}

Result<std::string> Encode(const Message& msg) {
  return msg.MarshalJSON();
}

Result<Message> Decode(std::string_view data) {
  Message msg;
  if (auto filled = msg.UnmarshalJSON(data); !filled) return Fail(std::move(filled).error());
  return msg;
}

Result<Message> Decode(std::string&& data) {
  Message msg;
  if (auto filled = Unmarshal(msg, data, TextMode{.owned = &data}); !filled) {
    return Fail(std::move(filled).error());
  }
  return msg;
}

Result<BoundedMessage> DecodeBounded(std::string_view data) {
  BoundedMessage bounded;
  if (auto filled = Unmarshal(bounded.msg, data, TextMode{.client_size = &bounded.client_size});
      !filled) {
    return Fail(std::move(filled).error());
  }
  return bounded;
}

}  // namespace wavetally::wire
