// Texts read a run of plain characters at a time: every character that ends a run is found wherever it stands
// in the run (and near the end of the text), in a value and in a key. Records and text maps read their keys in
// any order, with the same verdicts.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "sample_records.hpp"

namespace unit_domain_json_strings_and_key_orders {
namespace {

using namespace qv::json;
using namespace qv::json::sample;

const std::string U1 = "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b";

struct Ending {
  std::string name;
  std::string raw;       // as written in the text, after the run
  std::string read;      // the text read, or empty when refused
  std::string message;   // the refusal, placed at the byte after the run plus `at`
  std::size_t at = 0;
};

TEST(JsonStrings, EveryRunEndIsFoundAtEveryOffset) {
  const std::vector<Ending> endings = {
      {"end of the text", "\"", "", "", 0},
      {"escape", "\\n\\\"b\"", "\n\"b", "", 0},
      {"two-byte character", "\xc3\xa9" "b\"", "\xc3\xa9" "b", "", 0},
      {"three-byte character", "\xe2\x80\x99\"", "\xe2\x80\x99", "", 0},
      {"four-byte character", "\xf0\x9f\x98\x80\"", "\xf0\x9f\x98\x80", "", 0},
      {"delete is plain", "\x7f\"", "\x7f", "", 0},
      {"space is plain", " ~!\"", " ~!", "", 0},
      {"control character", "\x1f\"", "", "control character (\\u0000-\\u001F) found while parsing a string", 1},
      {"tab", "\t\"", "", "control character (\\u0000-\\u001F) found while parsing a string", 1},
      {"byte never in UTF-8", "\xff\"", "", "invalid unicode code point", 1},
      {"cut sequence", "\xc3\"", "", "invalid unicode code point", 1},
      {"bad escape", "\\q\"", "", "invalid escape", 2},
  };
  const std::string head = R"({"id":")" + U1 + R"(","name":")";
  for (const auto& e : endings) {
    for (std::size_t k = 0; k < 26; ++k) {
      SCOPED_TRACE(e.name + ", run of " + std::to_string(k));
      const std::string run(k, static_cast<char>('a' + k % 26));
      // As a value, read as a copy.
      auto value = from_json<Company>(head + run + e.raw + "}");
      // As a key, read in place.
      auto key = from_json<Project>(R"({"name":"n","number":"1","status":"s","details":{")" + run + e.raw +
                                    R"(:"v"}})");
      if (e.message.empty()) {
        ASSERT_TRUE(value) << value.error().text();
        EXPECT_EQ(value->name, run + e.read);
        ASSERT_TRUE(key) << key.error().text();
        ASSERT_EQ(key->details.size(), 1u);
        EXPECT_EQ(key->details.begin()->first, run + e.read);
      } else {
        ASSERT_FALSE(value);
        EXPECT_EQ(value.error().text(), e.message + " at line 1 column " + std::to_string(head.size() + k + e.at));
        ASSERT_FALSE(key);
        EXPECT_EQ(key.error().text(), e.message + " at line 1 column " + std::to_string(50 + k + e.at));
      }
    }
  }
  // A text that ends inside a string, the run reaching its last byte.
  for (std::size_t k = 0; k < 20; ++k) {
    const std::string text = head + std::string(k, 'x');
    auto r = from_json<Company>(text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "EOF while parsing a string at line 1 column " + std::to_string(text.size())) << k;
  }
}

// A record that holds records in a text map, the inner one with a default.
struct Entry {
  std::string name;
  std::uint32_t level = 7;
  bool operator==(const Entry&) const = default;
  static constexpr auto json_record() {
    return record("Entry", field("name", &Entry::name), field("level", &Entry::level, kDefault));
  }
};
struct Catalogue {
  std::map<std::string, Entry> entries;
  bool operator==(const Catalogue&) const = default;
  static constexpr auto json_record() { return record("Catalogue", field("entries", &Catalogue::entries)); }
};

TEST(JsonKeyOrders, RecordsReadTheirKeysInAnyOrder) {
  const std::string id = R"("id":")" + U1 + R"(")";
  const std::string kind = R"("kind":"site")";
  const std::string parent = R"("parentId":null)";
  const std::string equipment = R"("equipmentId":")" + U1 + R"(")";
  const std::string fields = R"("fields":{"z":"1","a":"2"})";
  const std::vector<std::vector<std::string>> orders = {
      {id, kind, parent, equipment, fields},  // declared
      {equipment, fields, id, kind, parent},  // byte order
      {parent, kind, id, fields, equipment},  // reversed
      {kind, equipment, id, fields, parent},
  };
  std::string first;
  for (const auto& order : orders) {
    std::string text = "{";
    for (const auto& member : order) text += (text.size() > 1 ? "," : "") + member;
    text += "}";
    auto r = from_json<ProjectRecord>(text);
    ASSERT_TRUE(r) << text << ": " << r.error().text();
    if (first.empty()) first = to_json(*r);
    EXPECT_EQ(to_json(*r), first) << text;
  }
  // The verdicts of keys met in byte order.
  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> refused = {
      {"{" + equipment + "," + fields + "," + id + "," + id + "}", "duplicate field `id` at line 1 column 129"},
      {"{" + equipment + "," + fields + "," + id + "," + parent + "}", "missing field `kind` at line 1 column 141"},
      {"{" + equipment + "," + fields + "," + R"("ie":1})", "unknown field `ie`, expected one of `id`, `kind`, "
                                                            "`parentId`, `equipmentId`, `fields` at line 1 column 85"},
  };
  for (const auto& c : refused) {
    auto r = from_json<ProjectRecord>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().text(), c.error);
  }
}

TEST(JsonKeyOrders, TextMapsKeepTheLastValueOfAKeyInAnyOrder) {
  struct Case {
    std::string text;
    std::string written;
  };
  const std::vector<Case> cases = {
      {R"({"entries":{"a":{"name":"1"},"b":{"name":"2","level":3}}})",
       R"({"entries":{"a":{"name":"1","level":7},"b":{"name":"2","level":3}}})"},
      {R"({"entries":{"b":{"name":"2"},"a":{"name":"1"},"c":{"name":"3"}}})",
       R"({"entries":{"a":{"name":"1","level":7},"b":{"name":"2","level":7},"c":{"name":"3","level":7}}})"},
      // A repeated key's last value replaces the whole of the first, its defaults included.
      {R"({"entries":{"a":{"name":"1","level":3},"a":{"name":"2"}}})", R"({"entries":{"a":{"name":"2","level":7}}})"},
      {R"({"entries":{"a":{"name":"1","level":3},"b":{"name":"2"},"a":{"name":"3"}}})",
       R"({"entries":{"a":{"name":"3","level":7},"b":{"name":"2","level":7}}})"},
      {R"({"entries":{"":{"name":"0"},"\u00e9":{"name":"1"},"z":{"name":"2"}}})",
       R"({"entries":{"":{"name":"0","level":7},"z":{"name":"2","level":7},"é":{"name":"1","level":7}}})"},
  };
  for (const auto& c : cases) {
    auto r = from_json<Catalogue>(c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error().text();
    EXPECT_EQ(to_json(*r), c.written) << c.text;
  }
  auto bad = from_json<Catalogue>(R"({"entries":{"a":{"name":"1"},"a":{"name":2}}})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "invalid type: integer `2`, expected a string at line 1 column 42");
}

}  // namespace
}  // namespace unit_domain_json_strings_and_key_orders
