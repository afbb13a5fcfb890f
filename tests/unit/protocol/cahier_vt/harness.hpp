#pragma once
// Runs one table of inputs through every reader of a record: JSON text, bytes, a borrowed and an owned
// parsed value, content buffered from the text and content buffered from the parsed value. A row states
// the exact verdict of each source; an accepted row is also written back and read again from every
// writer, which must give the same record and the same bytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/json/json.hpp"

namespace qv::protocol::cahier_vt::testing {

template <class T>
struct Readers {
  qv::json::ReadResult<T> (*text)(std::string_view);
  qv::json::ReadResult<T> (*bytes)(std::span<const std::uint8_t>);
  qv::json::ReadResult<T> (*value)(nlohmann::json&&);
  qv::json::ReadResult<T> (*value_ref)(const nlohmann::json&);
  qv::json::ReadResult<T> (*content)(qv::json::Content&&);
  std::string (*to_json)(const T&);
  nlohmann::json (*to_value)(const T&);
};

// The named functions of a record (or of a list: QV_READERS(reserve_list, std::vector<Reserve>)).
#define QV_READERS(prefix, T)                                                                              \
  ::qv::protocol::cahier_vt::testing::Readers<T> {                                                         \
    static_cast<::qv::json::ReadResult<T> (*)(std::string_view)>(&prefix##_from_json),                     \
        static_cast<::qv::json::ReadResult<T> (*)(std::span<const std::uint8_t>)>(&prefix##_from_json),    \
        &prefix##_from_value, &prefix##_from_value_ref, &prefix##_from_content,                            \
        static_cast<std::string (*)(const T&)>(&prefix##_to_json), &prefix##_to_value                      \
  }

// Sentinels of the expectation columns.
inline const std::string kAsText = "<as text>";    // the text message without its position
inline const std::string kAsValue = "<as value>";  // the parsed-value message
inline const std::string kNotJson = "<not json>";  // a parsed value cannot hold this input

struct Case {
  std::string name;
  std::string input;
  std::string text;                       // "" accepted, else the message with its position
  std::string value = kAsText;            // borrowed and owned parsed value
  std::string content = kAsText;          // content buffered from the text
  std::string content_of_value = kAsValue;
  std::string written = "";               // when accepted and not empty: the compact text written back
};

// The message followed by " at line 1 column C", C the 1-based column of the last byte of the
// `occurrence`-th `token` of a one-line input: where the reader stands when it stops on that token.
inline std::string at(const std::string& message, const std::string& input, const std::string& token,
                      int occurrence = 1) {
  std::size_t pos = std::string::npos;
  for (int i = 0; i < occurrence; ++i) pos = input.find(token, pos == std::string::npos ? 0 : pos + 1);
  EXPECT_NE(pos, std::string::npos) << token << " not in " << input;
  return message + " at line 1 column " + std::to_string(pos + token.size());
}
// The same at the last byte of the input (a missing field is found when the object closes).
inline std::string at_end(const std::string& message, const std::string& input) {
  return message + " at line 1 column " + std::to_string(input.size());
}

inline std::string strip_position(const std::string& m) {
  auto at = m.rfind(" at line ");
  return at == std::string::npos ? m : m.substr(0, at);
}

template <class T>
void expect_round_trip(const Readers<T>& r, const T& record, const std::string& where) {
  SCOPED_TRACE(where);
  const std::string text = r.to_json(record);
  // Text written, read back from every source, is the same record and writes the same bytes.
  auto from_text = r.text(text);
  ASSERT_TRUE(from_text) << from_text.error().text() << " reading back " << text;
  EXPECT_EQ(*from_text, record);
  EXPECT_EQ(r.to_json(*from_text), text);
  auto buffered = qv::json::buffer_text(text);
  ASSERT_TRUE(buffered);
  auto from_content = r.content(std::move(*buffered));
  ASSERT_TRUE(from_content) << from_content.error().text();
  EXPECT_EQ(*from_content, record);
  // The value writer holds the same members as the text writer.
  nlohmann::json value = r.to_value(record);
  EXPECT_TRUE(qv::json::values_equal(value, nlohmann::json::parse(text))) << value.dump() << " vs " << text;
  auto from_ref = r.value_ref(value);
  ASSERT_TRUE(from_ref) << from_ref.error().text();
  EXPECT_EQ(*from_ref, record);
  auto from_value = r.value(std::move(value));
  ASSERT_TRUE(from_value) << from_value.error().text();
  EXPECT_EQ(*from_value, record);
}

template <class T>
void run_table(const Readers<T>& r, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + ": " + c.input.substr(0, 300));
    auto check = [&](const qv::json::ReadResult<T>& got, const std::string& want, const char* source,
                     bool positioned) {
      if (want.empty()) {
        EXPECT_TRUE(got.has_value()) << source << ": " << (got ? "" : got.error().text());
        if (!got) return;
        if (!c.written.empty()) {
          EXPECT_EQ(r.to_json(*got), c.written) << source;
        }
        expect_round_trip(r, *got, source);
      } else {
        EXPECT_FALSE(got.has_value()) << source << " accepted: " << (got ? r.to_json(*got) : "");
        if (got) return;
        EXPECT_EQ(positioned ? got.error().text() : strip_position(got.error().text()), want) << source;
        EXPECT_EQ(got.error().has_position(), positioned) << source;
      }
    };
    check(r.text(c.input), c.text, "text", !c.text.empty());
    check(r.bytes(std::span(reinterpret_cast<const std::uint8_t*>(c.input.data()), c.input.size())), c.text,
          "bytes", !c.text.empty());
    auto buffered = qv::json::buffer_text(c.input);
    std::string content = c.content == kAsText ? strip_position(c.text) : c.content;
    if (buffered) {
      check(r.content(std::move(*buffered)), content, "content of text", false);
    } else {
      EXPECT_EQ(strip_position(buffered.error().text()), content) << "buffering the text";
    }
    auto parsed = nlohmann::json::parse(c.input, nullptr, false);
    if (c.value == kNotJson) {
      EXPECT_TRUE(parsed.is_discarded()) << "a parsed value holds it";
      continue;
    }
    ASSERT_FALSE(parsed.is_discarded());
    std::string value = c.value == kAsText ? strip_position(c.text) : c.value;
    const nlohmann::json copy = parsed;
    check(r.value_ref(parsed), value, "borrowed value", false);
    EXPECT_EQ(parsed, copy) << "a borrowed value is left unchanged";
    auto held = qv::json::buffer_value(parsed);
    ASSERT_TRUE(held);
    check(r.content(std::move(*held)), c.content_of_value == kAsValue ? value : c.content_of_value,
          "content of value", false);
    check(r.value(std::move(parsed)), value, "owned value", false);
  }
}

}  // namespace qv::protocol::cahier_vt::testing
