#pragma once
// Strict record JSON: one reader for every record of the system and one compact writer.
//
// Declaring a record. Give the struct a static constexpr json_record() that lists its fields in declared
// order (the order of the array form, of the written keys and of the key list in unknown-field errors):
//
//   struct Cursor {
//     std::string prefix_digest;                 // members start at their default value
//     qv::json::Uuid epoch;
//     std::int64_t sequence = 0;
//     std::optional<std::string> reset_reason;   // optional: absent key or null give none
//     bool operator==(const Cursor&) const = default;
//     static constexpr auto json_record() {
//       using namespace qv::json;
//       return record("Cursor",                  // or record("State", UnknownKeys::kIgnore, …)
//                     field("prefixDigest", &Cursor::prefix_digest, kDefault),
//                     field("epoch", &Cursor::epoch),
//                     field("sequence", &Cursor::sequence),
//                     field("resetReason", &Cursor::reset_reason));
//     }
//   };
//
// Presence: a plain member is required (key present, not null); a std::optional member is optional
// (absent or null give none; its element is still needed in the array form); kDefault makes an absent key
// (or a missing tail of the array form) keep the member's initial value. kOmitDefault makes the writers
// leave the key out when the member equals its initial value (`deleted` written only when true, an empty
// list left out…); without it every key is written, a none as null.
// Member types: bool, std::string, integers (range checked: "u32", "i64"…; 1.0 and 1e3 refused), qv::json::Usize
// (a 64-bit position or count within a record's lists, refused as "usize"), double
// (any number), qv::json::Uuid, nlohmann::json (any value, kept as a tree), std::optional<T>,
// std::vector<T>, std::array<T, N>, std::map<std::string, V> (text maps: byte order, last repeated key
// wins), other records, tagged enclosures and word enumerations:
//
//   enum class Review { kDraft, kReviewed };     // values 0..N-1 in word order
//   constexpr std::array<std::string_view, 2> json_words(Review) { return {"draft", "reviewed"}; }
//
//   struct Payload {                              // {"kind":"project","data":{…}}, data before kind accepted
//     std::variant<Project, Sheet> value;         // alternative I goes with word I
//     static constexpr auto json_tagged() {
//       return qv::json::tagged("Payload", "kind", "data", &Payload::value,
//                               std::array<std::string_view, 2>{"project", "sheet"});
//     }
//   };
//
// Reading: from_json<T>(text), from_bytes<T>(bytes), from_value_ref<T>(const json&) (borrowed, copies),
// from_value<T>(json&&) (owned, moves strings out), from_content<T>(Content&&) (buffered content),
// from_content_ref<T>(const Content&) (borrowed, copies).
// All give the record or a ReadError (message; line and column for text). Lists: T = std::vector<R>.
// Writing: to_json(record) (compact, declared key order), append_json(out, record), to_value(record)
// (a generic value: keys in ascending byte order). Generic values: parse(text), to_text(value).

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "domain/json/codec.hpp"
#include "domain/json/content.hpp"
#include "domain/json/error.hpp"
#include "domain/json/text_source.hpp"
#include "domain/json/uuid.hpp"
#include "domain/json/value_source.hpp"
#include "domain/json/write.hpp"

namespace qv::json {

template <class T>
using ReadResult = std::expected<T, ReadError>;

// A whole JSON text holding one T; only white space may follow it. Strings must be valid UTF-8.
template <class T>
ReadResult<T> from_json(std::string_view text) {
  TextSource s(text);
  T v{};
  if (Codec<T>::read(s, v) && s.finish()) return v;
  return std::unexpected(s.error());
}

// The same from raw bytes.
template <class T>
ReadResult<T> from_bytes(std::span<const std::uint8_t> bytes) {
  return from_json<T>(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// A parsed value the reader only borrows: left unchanged, everything copied.
template <class T>
ReadResult<T> from_value_ref(const nlohmann::json& value) {
  ValueSource<false> s(value);
  T v{};
  if (Codec<T>::read(s, v)) return v;
  return std::unexpected(s.error());
}

// A parsed value the reader takes over: strings and generic values are moved out; the value is used up.
template <class T>
ReadResult<T> from_value(nlohmann::json&& value) {
  ValueSource<true> s(value);
  T v{};
  bool ok = Codec<T>::read(s, v);
  value = nullptr;
  if (ok) return v;
  return std::unexpected(s.error());
}

// Buffered content, taken over.
template <class T>
ReadResult<T> from_content(Content&& content) {
  ContentSource<true> s(content);
  T v{};
  bool ok = Codec<T>::read(s, v);
  content = Content{};
  if (ok) return v;
  return std::unexpected(s.error());
}

// Buffered content the reader only borrows: left unchanged, everything copied.
template <class T>
ReadResult<T> from_content_ref(const Content& content) {
  ContentSource<false> s(content);
  T v{};
  if (Codec<T>::read(s, v)) return v;
  return std::unexpected(s.error());
}

template <class T>
void append_json(std::string& out, const T& v, ExponentSign sign = ExponentSign::kMinusOnly) {
  Out o{out, sign};
  Codec<T>::write(o, v);
}

template <class T>
std::string to_json(const T& v, ExponentSign sign = ExponentSign::kMinusOnly) {
  std::string out;
  append_json(out, v, sign);
  return out;
}

template <class T>
nlohmann::json to_value(const T& v) {
  return Codec<T>::to_value(v);
}

// A JSON text as a generic value (nesting budget, positions and messages of the record reader; the last of
// repeated keys kept).
ReadResult<nlohmann::json> parse(std::string_view text);
// The same, keeping every array of at least `min_length` integers from 0 to 255 as one binary value of
// a byte each (a file sent as numbers takes its size, not a tree of numbers).
ReadResult<nlohmann::json> parse_keeping_byte_arrays(std::string_view text, std::size_t min_length);
// Whether a value holds such a binary value anywhere, and the value with each of them turned back into
// the array of numbers that it was read from.
bool holds_byte_arrays(const nlohmann::json& value);
void expand_byte_arrays(nlohmann::json& value);
// A JSON text held as buffered content (members in text order, repeated keys kept).
ReadResult<Content> buffer_text(std::string_view text);
// A parsed value held as buffered content.
ReadResult<Content> buffer_value(const nlohmann::json& value);

}  // namespace qv::json
