#pragma once
// Reading JSON text: a pull tokenizer with positions, used by the record readers. It enforces the
// grammar of RFC 8259, valid UTF-8 in strings, paired surrogates in \u escapes, and the nesting budget;
// errors carry the byte position where reading stopped, reported as line and column.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "domain/json/content.hpp"
#include "domain/json/error.hpp"

namespace qv::json {

namespace detail {
constexpr std::array<Kind, 256> make_kind_table() {
  std::array<Kind, 256> t{};
  for (auto& k : t) k = Kind::kInvalid;
  t['n'] = Kind::kNull;
  t['t'] = Kind::kBool;
  t['f'] = Kind::kBool;
  t['-'] = Kind::kNumber;
  for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = Kind::kNumber;
  t['"'] = Kind::kString;
  t['['] = Kind::kArray;
  t['{'] = Kind::kObject;
  return t;
}
inline constexpr auto kKindTable = make_kind_table();
}  // namespace detail

class TextSource {
 public:
  static constexpr bool kPositions = true;

  explicit TextSource(std::string_view text, int depth = kDepthBudget)
      : p_(text.data()), n_(text.size()), depth_(depth) {}

  Kind peek() {
    skip_ws();
    if (pos_ >= n_) return Kind::kInvalid;
    return detail::kKindTable[static_cast<unsigned char>(p_[pos_])];
  }

  // Errors. fail_type describes the value at the cursor (consuming a scalar, as the position shows);
  // fail_here positions the error where reading stands; fail_custom leaves it to the enclosing container.
  bool fail_type(std::string_view expected);
  bool fail_here(std::string message);
  bool fail_custom(std::string message);
  bool failed() const { return failed_; }

  bool read_null() { return ident("null"); }
  bool read_bool(bool& out) {
    if (p_[pos_] == 't') {
      out = true;
      return ident("true");
    }
    out = false;
    return ident("false");
  }
  bool read_number(Number& out);
  // The string at the cursor, unescaped.
  bool read_string(std::string& out) {
    ++pos_;
    out.clear();
    return parse_string(&out, nullptr);
  }
  // A view valid until the next read.
  bool read_string_view(std::string_view& out) {
    ++pos_;
    return parse_string(nullptr, &out);
  }

  bool begin_object() { return enter(); }
  // 1: a key was read (its value follows after colon()); 0: the object ends; -1: error.
  int next_key(std::string_view& key, bool& first);
  bool colon() {
    skip_ws();
    if (pos_ < n_ && p_[pos_] == ':') [[likely]] {
      ++pos_;
      return true;
    }
    return fail_peek(pos_ >= n_ ? "EOF while parsing an object" : "expected `:`");
  }
  bool begin_array() { return enter(); }
  // 1: an element follows; 0: the array ends; -1: error.
  int next_element(bool& first);
  // Closes the container whose reading ended (ok) or failed (!ok). An array closed with elements left
  // over fails with "trailing characters" ("trailing comma" when only a comma is left).
  bool end_container(bool ok, bool object);

  // Skips the value at the cursor (checked, not counted against the nesting budget).
  bool skip_value();
  // Holds the value at the cursor aside, members in text order, repeated keys kept.
  bool buffer(Content& out);
  // Checks the value at the cursor as buffer() reads it (grammar, numbers in range, the nesting budget), holding
  // nothing: a value checked so may be read later from where it began, with rewind().
  bool check_value() { return buffer_rec(nullptr); }
  // Where reading stands, and a return to it. A value read again after a rewind reads as buffer() held it,
  // unless byte arrays are kept (reread_as_buffered() is then false).
  struct Mark {
    std::size_t pos;
    int depth;
  };
  Mark mark() const { return {pos_, depth_}; }
  void rewind(Mark m) {
    pos_ = m.pos;
    depth_ = m.depth;
  }
  bool reread_as_buffered() const { return byte_min_ == 0; }
  // Forgets a failure, so that the value may be read again after a rewind.
  void forget_failure() {
    failed_ = false;
    positioned_ = false;
    err_message_.clear();
  }
  // Reads the value at the cursor as a generic value (last of repeated keys kept).
  bool read_any(nlohmann::json& out);
  // From now on read_any keeps an array of at least `min_length` elements that are all integers 0 to 255
  // as one binary value (a byte each) instead of a tree of numbers; 0 turns this off.
  void keep_byte_arrays(std::size_t min_length) { byte_min_ = min_length; }

  // After a whole value: only white space may follow.
  bool finish();
  ReadError error() const;
  std::size_t position() const { return pos_; }

 private:
  void skip_ws() {
    while (pos_ < n_) {
      char c = p_[pos_];
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return;
      ++pos_;
    }
  }
  bool enter() {
    if (--depth_ == 0) return fail_peek(msg::kRecursionLimit);
    ++pos_;
    return true;
  }
  bool ident(std::string_view word);
  bool parse_string(std::string* out, std::string_view* view);
  bool fail_peek(std::string_view message);
  bool fail_at(std::string_view message, std::size_t index);
  bool buffer_rec(Content* out);  // null: checked only
  bool any_rec(nlohmann::json& out);
  bool any_array(nlohmann::json& out);

  const char* p_;
  std::size_t n_;
  std::size_t pos_ = 0;
  int depth_;
  std::size_t byte_min_ = 0;
  std::string scratch_;
  bool failed_ = false;
  bool positioned_ = false;
  std::size_t err_index_ = 0;
  std::string err_message_;
};

}  // namespace qv::json
