#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "domain/json/json.hpp"
#include "router/bytes.hpp"

namespace unit_router_bytes {
namespace {

using nlohmann::json;
using qv::router::kByteArrayMinLength;
using qv::router::parse_request_text;

std::string numbers(std::size_t n, int first = 0) {
  std::string out = "[";
  for (std::size_t i = 0; i < n; ++i) out += (i ? "," : "") + std::to_string((first + i) % 256);
  return out + "]";
}

// Numbers with white space around the commas.
std::string spaced(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += (i ? (i % 3 ? " , " : ",\n ") : " ") + std::to_string((i * 31) % 256);
  return out + " ";
}

TEST(RequestBytes, LongByteArraysAreKeptAsBytesAndGiveBackTheSameValue) {
  struct Row {
    std::string text;
    bool binary;  // the value under "b" is held as bytes
  };
  const std::string tail = numbers(kByteArrayMinLength - 1);
  const std::vector<Row> rows = {
      {R"({"b":)" + numbers(kByteArrayMinLength) + "}", true},
      {R"({"b":)" + numbers(100'000, 7) + "}", true},
      {R"({"b":)" + tail + "}", false},
      // One element that is not a byte keeps the whole array as numbers, in order.
      {R"({"b":)" + tail.substr(0, tail.size() - 1) + ",256]}", false},
      {R"({"b":)" + tail.substr(0, tail.size() - 1) + ",-1]}", false},
      {R"({"b":)" + tail.substr(0, tail.size() - 1) + ",1.0,3]}", false},
      {R"({"b":)" + tail.substr(0, tail.size() - 1) + R"(,"x",[1,2],{"k":[300]},3]})", false},
      {R"({"b":[)" + numbers(kByteArrayMinLength) + "," + numbers(kByteArrayMinLength) + "]}", false},
      {R"({"b":[],"c":[[],{}]})", false},
      // Runs of bytes cut by white space, zeros, the largest and smallest values, more than a chunk of bytes.
      {R"({"b":[)" + spaced(300) + "]}", true},
      {R"({"b":[0,0,0,)" + numbers(kByteArrayMinLength).substr(1) + "}", true},
      {R"({"b":)" + numbers(10'000, 250) + R"(,"c":1})", true},
      {R"({"b":)" + tail.substr(0, tail.size() - 1) + ",2550]}", false},
      {R"({"b":)" + tail.substr(0, tail.size() - 1) + ",1e2]}", false},
      {R"({"b":)" + tail.substr(0, tail.size() - 1) + ",25E0]}", false},
  };
  // A text that is the array itself ends in the middle of the last number's characters.
  for (const std::string& text : {numbers(kByteArrayMinLength), numbers(5000, 99)}) {
    auto kept = parse_request_text(text);
    auto plain = qv::json::parse(text);
    ASSERT_TRUE(kept && plain);
    EXPECT_TRUE(kept->is_binary());
    qv::json::expand_byte_arrays(*kept);
    EXPECT_EQ(*kept, *plain);
  }
  for (const auto& row : rows) {
    auto kept = parse_request_text(row.text);
    auto plain = qv::json::parse(row.text);
    ASSERT_TRUE(kept) << row.text.substr(0, 80) << kept.error().text();
    ASSERT_TRUE(plain);
    EXPECT_EQ((*kept)["b"].is_binary(), row.binary) << row.text.substr(0, 80);
    EXPECT_EQ(qv::json::holds_byte_arrays(*kept), row.binary || row.text.starts_with(R"({"b":[[)"));
    qv::json::expand_byte_arrays(*kept);
    EXPECT_EQ(*kept, *plain) << row.text.substr(0, 80);
    EXPECT_FALSE(qv::json::holds_byte_arrays(*kept));
  }
}

TEST(RequestBytes, MalformedTextIsRefusedAsTheReaderSays) {
  const std::string open = numbers(300).substr(0, numbers(300).size() - 1);
  for (const std::string& text : {numbers(300).substr(0, 500), numbers(300) + ",", "[" + numbers(300) + ",]",
                                 open + ",01]", open + ",1.]", open + ",1e]", open + ",-]", open + ",,1]", open + ",]",
                                 open + " 1]", open + ",1", open + ",25", open + ",2"}) {
    auto kept = parse_request_text(text);
    auto plain = qv::json::parse(text);
    ASSERT_FALSE(kept) << text.substr(0, 60);
    ASSERT_FALSE(plain);
    EXPECT_EQ(kept.error(), plain.error());
  }
}

// Room is reserved once for a long array, bounded by its own text (each byte takes two characters at least),
// not by the rest of the request; a small array is cut to its size.
TEST(RequestBytes, ALongArrayReservesNoMoreThanItsTextCanHold) {
  const std::string small = numbers(300), large = numbers(200'000, 3);
  auto kept = parse_request_text(R"({"a":)" + small + R"(,"b":)" + large + R"(,"c":)" + numbers(300'000) + "}");
  ASSERT_TRUE(kept);
  const auto& a = (*kept)["a"].get_binary();
  const auto& b = (*kept)["b"].get_binary();
  EXPECT_EQ(a.size(), 300u);
  EXPECT_LE(a.capacity(), 300u + 300u / 8);
  EXPECT_EQ(b.size(), 200'000u);
  EXPECT_LE(b.capacity(), large.size() / 2 + 1);
}

TEST(RequestBytes, ReadersTakeBytesFromArraysAndFromBinary) {
  auto kept = parse_request_text(R"({"b":)" + numbers(1000, 37) + "}");
  ASSERT_TRUE(kept);
  auto b = qv::router::read_byte_string((*kept)["b"]);
  ASSERT_TRUE(b);
  ASSERT_EQ(b->size(), 1000u);
  // Borrowed: the bytes are those the request holds, not a copy.
  EXPECT_EQ(b->bytes().data(), (*kept)["b"].get_binary().data());
  EXPECT_EQ(b->bytes()[0], 37);
  EXPECT_EQ(b->bytes()[999], (37 + 999) % 256);
  auto small = qv::router::read_byte_string(json::array({0, 255, 7}));
  ASSERT_TRUE(small);
  EXPECT_EQ(std::vector<std::uint8_t>(small->bytes().begin(), small->bytes().end()),
            (std::vector<std::uint8_t>{0, 255, 7}));
  // A moved owned string still reads its bytes.
  qv::ByteString moved = std::move(*small);
  EXPECT_EQ(moved.size(), 3u);
  EXPECT_EQ(moved.bytes()[1], 255);
}

}  // namespace

}  // namespace unit_router_bytes
