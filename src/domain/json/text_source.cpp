#include "domain/json/text_source.hpp"

#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <vector>

#include "domain/encoding.hpp"

namespace qv::json {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Length of the well-formed UTF-8 sequence at p (no overlong forms, no surrogates, at most U+10FFFF),
// 0 when there is none.
std::size_t utf8_length(const char* p, std::size_t avail) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(p[i]); };
  unsigned char c0 = b(0);
  auto cont = [&](std::size_t i) { return i < avail && (b(i) & 0xc0) == 0x80; };
  if (c0 < 0xc2) return 0;
  if (c0 < 0xe0) return cont(1) ? 2 : 0;
  if (c0 < 0xf0) {
    if (avail < 2) return 0;
    unsigned char c1 = b(1);
    if (c0 == 0xe0 && c1 < 0xa0) return 0;
    if (c0 == 0xed && c1 > 0x9f) return 0;
    return cont(1) && cont(2) ? 3 : 0;
  }
  if (c0 < 0xf5) {
    if (avail < 2) return 0;
    unsigned char c1 = b(1);
    if (c0 == 0xf0 && c1 < 0x90) return 0;
    if (c0 == 0xf4 && c1 > 0x8f) return 0;
    return cont(1) && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

// The end of the run of plain characters at p[pos] (ASCII, neither a control character, a quote nor a
// backslash), eight bytes at a time: at the first other byte, or near the end of the text.
std::size_t plain_run_end(const char* p, std::size_t pos, std::size_t n) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHigh = 0x8080808080808080u;
    while (n - pos >= 8) {
      std::uint64_t x;
      std::memcpy(&x, p + pos, 8);
      // Each test marks the high bit of a byte that is below 0x20, a quote, a backslash or not ASCII; a byte
      // above a marked one may be marked wrongly, so only the lowest mark is trusted.
      const std::uint64_t quote = x ^ (kOnes * '"');
      const std::uint64_t backslash = x ^ (kOnes * '\\');
      const std::uint64_t marks =
          (((x - kOnes * 0x20) & ~x) | ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) | x) & kHigh;
      if (marks != 0) return pos + static_cast<std::size_t>(std::countr_zero(marks) / 8);
      pos += 8;
    }
  }
  return pos;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  }
}

}  // namespace

bool TextSource::fail_at(std::string_view message, std::size_t index) {
  if (failed_) return false;
  failed_ = true;
  positioned_ = true;
  err_index_ = index;
  err_message_.assign(message);
  return false;
}

bool TextSource::fail_peek(std::string_view message) { return fail_at(message, pos_ + 1 < n_ ? pos_ + 1 : n_); }

bool TextSource::fail_here(std::string message) {
  if (failed_) return false;
  failed_ = true;
  positioned_ = true;
  err_index_ = pos_;
  err_message_ = std::move(message);
  return false;
}

bool TextSource::fail_custom(std::string message) {
  if (failed_) return false;
  failed_ = true;
  positioned_ = false;
  err_message_ = std::move(message);
  return false;
}

ReadError TextSource::error() const {
  ReadError e;
  e.message = err_message_;
  std::size_t index = positioned_ ? err_index_ : pos_;
  if (index > n_) index = n_;
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < index; ++i) {
    if (p_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  e.line = line;
  e.column = index - line_start;
  return e;
}

bool TextSource::ident(std::string_view word) {
  for (char ch : word) {
    if (pos_ >= n_) return fail_at("EOF while parsing a value", pos_);
    if (p_[pos_] != ch) {
      ++pos_;
      return fail_at("expected ident", pos_);
    }
    ++pos_;
  }
  return true;
}

bool TextSource::parse_string(std::string* out, std::string_view* view) {
  std::string* buf = out;
  bool copied = out != nullptr;
  std::size_t start = pos_;
  for (;;) {
    while (pos_ < n_) {
      pos_ = plain_run_end(p_, pos_, n_);
      if (pos_ >= n_) break;
      auto c = static_cast<unsigned char>(p_[pos_]);
      if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') [[likely]] {
        ++pos_;
        continue;
      }
      if (c >= 0x80) {
        std::size_t len = utf8_length(p_ + pos_, n_ - pos_);
        if (len == 0) return fail_at(msg::kInvalidUnicode, pos_ + 1);
        pos_ += len;
        continue;
      }
      break;
    }
    if (pos_ >= n_) return fail_peek("EOF while parsing a string");
    char c = p_[pos_];
    if (c == '"') {
      if (!copied) {
        *view = std::string_view(p_ + start, pos_ - start);
      } else {
        buf->append(p_ + start, pos_ - start);
        if (view) *view = *buf;
      }
      ++pos_;
      return true;
    }
    if (c != '\\') {
      ++pos_;
      return fail_at("control character (\\u0000-\\u001F) found while parsing a string", pos_);
    }
    if (!copied) {
      scratch_.clear();
      buf = &scratch_;
      copied = true;
    }
    buf->append(p_ + start, pos_ - start);
    ++pos_;
    if (pos_ >= n_) return fail_peek("EOF while parsing a string");
    char e = p_[pos_++];
    switch (e) {
      case '"': buf->push_back('"'); break;
      case '\\': buf->push_back('\\'); break;
      case '/': buf->push_back('/'); break;
      case 'b': buf->push_back('\b'); break;
      case 'f': buf->push_back('\f'); break;
      case 'n': buf->push_back('\n'); break;
      case 'r': buf->push_back('\r'); break;
      case 't': buf->push_back('\t'); break;
      case 'u': {
        auto hex4 = [&](std::uint32_t& v) {
          if (n_ - pos_ < 4) {
            pos_ = n_;
            return fail_at("EOF while parsing a string", n_);
          }
          v = 0;
          for (int i = 0; i < 4; ++i) {
            int d = hex_value(p_[pos_]);
            ++pos_;
            if (d < 0) return fail_at("invalid escape", pos_);
            v = v * 16 + static_cast<std::uint32_t>(d);
          }
          return true;
        };
        std::uint32_t cp = 0;
        if (!hex4(cp)) return false;
        if (cp >= 0xd800 && cp <= 0xdbff) {
          if (n_ - pos_ < 2 || p_[pos_] != '\\' || p_[pos_ + 1] != 'u')
            return fail_at("lone leading surrogate in hex escape", pos_);
          pos_ += 2;
          std::uint32_t lo = 0;
          if (!hex4(lo)) return false;
          if (lo < 0xdc00 || lo > 0xdfff) return fail_at("lone leading surrogate in hex escape", pos_);
          cp = 0x10000 + ((cp - 0xd800) << 10) + (lo - 0xdc00);
        } else if (cp >= 0xdc00 && cp <= 0xdfff) {
          return fail_at("lone trailing surrogate in hex escape", pos_);
        }
        append_utf8(*buf, cp);
        break;
      }
      default: return fail_at("invalid escape", pos_);
    }
    start = pos_;
  }
}

bool TextSource::read_number(Number& out) {
  const std::size_t start = pos_;
  bool neg = false;
  if (p_[pos_] == '-') {
    neg = true;
    ++pos_;
  }
  if (pos_ >= n_) return fail_peek("EOF while parsing a value");
  std::uint64_t mag = 0;
  bool overflow = false;
  std::size_t int_significant = 0;  // digits of the integer part after its leading zero, if any
  char c = p_[pos_];
  if (c == '0') {
    ++pos_;
    if (pos_ < n_ && is_digit(p_[pos_])) return fail_peek("invalid number");
  } else if (is_digit(c)) {
    while (pos_ < n_ && is_digit(p_[pos_])) {
      auto d = static_cast<std::uint64_t>(p_[pos_] - '0');
      if (mag > (std::numeric_limits<std::uint64_t>::max() - d) / 10) overflow = true;
      else mag = mag * 10 + d;
      ++int_significant;
      ++pos_;
    }
  } else {
    return fail_peek("invalid number");
  }
  bool is_float = false;
  std::size_t frac_zeros = 0;
  bool frac_nonzero = false;
  if (pos_ < n_ && p_[pos_] == '.') {
    ++pos_;
    if (pos_ >= n_) return fail_peek("EOF while parsing a value");
    if (!is_digit(p_[pos_])) return fail_peek("invalid number");
    while (pos_ < n_ && is_digit(p_[pos_])) {
      if (!frac_nonzero) {
        if (p_[pos_] == '0') ++frac_zeros;
        else frac_nonzero = true;
      }
      ++pos_;
    }
    is_float = true;
  }
  long exp = 0;
  if (pos_ < n_ && (p_[pos_] == 'e' || p_[pos_] == 'E')) {
    ++pos_;
    bool exp_neg = false;
    if (pos_ < n_ && (p_[pos_] == '+' || p_[pos_] == '-')) {
      exp_neg = p_[pos_] == '-';
      ++pos_;
    }
    if (pos_ >= n_) return fail_peek("EOF while parsing a value");
    if (!is_digit(p_[pos_])) return fail_peek("invalid number");
    while (pos_ < n_ && is_digit(p_[pos_])) {
      if (exp < 1000000) exp = exp * 10 + (p_[pos_] - '0');
      ++pos_;
    }
    if (exp_neg) exp = -exp;
    is_float = true;
  }
  if (!is_float && !overflow) {
    if (!neg) {
      out = Number::unsigned_(mag);
      return true;
    }
    constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
    if (mag <= kMinMagnitude) {
      out = Number::signed_(mag == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                                 : -static_cast<std::int64_t>(mag));
      return true;
    }
  }
  double v = 0;
  auto r = std::from_chars(p_ + start, p_ + pos_, v);
  if (r.ec == std::errc::result_out_of_range) {
    // Beyond the doubles: too large is an error, too small is zero.
    long magnitude = exp + (int_significant > 0 ? static_cast<long>(int_significant)
                                                : (frac_nonzero ? -static_cast<long>(frac_zeros) : -1000000));
    if (magnitude > 0) return fail_at(msg::kNumberOutOfRange, pos_);
    v = neg ? -0.0 : 0.0;
  } else if (r.ec != std::errc()) {
    return fail_at("invalid number", pos_);
  }
  out = Number::float_(v);
  return true;
}

bool TextSource::fail_type(std::string_view expected) {
  switch (peek()) {
    case Kind::kNull:
      if (!ident("null")) return false;
      return fail_here(msg::invalid_type("null", expected));
    case Kind::kBool: {
      bool b = false;
      if (!read_bool(b)) return false;
      return fail_here(msg::invalid_type(b ? "boolean `true`" : "boolean `false`", expected));
    }
    case Kind::kNumber: {
      Number n;
      if (!read_number(n)) return false;
      return fail_here(msg::invalid_type(msg::describe_number(n), expected));
    }
    case Kind::kString: {
      std::string_view s;
      if (!read_string_view(s)) return false;
      return fail_here(msg::invalid_type(msg::describe_string(s), expected));
    }
    case Kind::kArray: return fail_here(msg::invalid_type("sequence", expected));
    case Kind::kObject: return fail_here(msg::invalid_type("map", expected));
    case Kind::kInvalid: break;
  }
  return fail_peek(pos_ >= n_ ? "EOF while parsing a value" : "expected value");
}

int TextSource::next_key(std::string_view& key, bool& first) {
  skip_ws();
  if (pos_ >= n_) return fail_peek("EOF while parsing an object") ? 0 : -1;
  char c = p_[pos_];
  if (c == '}') return 0;
  if (c == ',' && !first) {
    ++pos_;
    skip_ws();
    if (pos_ >= n_) return fail_peek("EOF while parsing a value") ? 0 : -1;
    c = p_[pos_];
  } else if (first) {
    first = false;
  } else {
    fail_peek("expected `,` or `}`");
    return -1;
  }
  if (c == '"') {
    ++pos_;
    return parse_string(nullptr, &key) ? 1 : -1;
  }
  fail_peek(c == '}' ? msg::kTrailingComma : std::string_view("key must be a string"));
  return -1;
}

int TextSource::next_element(bool& first) {
  skip_ws();
  if (pos_ >= n_) return fail_peek("EOF while parsing a list") ? 0 : -1;
  char c = p_[pos_];
  if (c == ']') return 0;
  if (c == ',' && !first) {
    ++pos_;
    skip_ws();
    if (pos_ >= n_) return fail_peek("EOF while parsing a value") ? 0 : -1;
    if (p_[pos_] == ']') {
      fail_peek(msg::kTrailingComma);
      return -1;
    }
    return 1;
  }
  if (first) {
    first = false;
    return 1;
  }
  fail_peek("expected `,` or `]`");
  return -1;
}

bool TextSource::end_container(bool ok, bool object) {
  if (ok) {
    ++depth_;
    if (object) {
      ++pos_;  // the '}' that ended the members
      return true;
    }
    skip_ws();
    if (pos_ < n_ && p_[pos_] == ']') {
      ++pos_;
      return true;
    }
    if (pos_ >= n_) return fail_peek("EOF while parsing a list");
    if (p_[pos_] == ',') {
      ++pos_;
      skip_ws();
      return fail_peek(pos_ < n_ && p_[pos_] == ']' ? msg::kTrailingComma : msg::kTrailingCharacters);
    }
    return fail_peek(msg::kTrailingCharacters);
  }
  if (failed_ && !positioned_) {
    // Position the enclosed failure where the container's reading stops.
    skip_ws();
    if (pos_ < n_) {
      if (object) {
        if (p_[pos_] == '}') ++pos_;
      } else if (p_[pos_] == ']') {
        ++pos_;
      } else if (p_[pos_] == ',') {
        ++pos_;
        skip_ws();
      }
    }
    positioned_ = true;
    err_index_ = pos_;
  }
  return false;
}

bool TextSource::skip_value() {
  std::string stack;  // the closing brackets of the open containers
  std::string_view sv;
  for (;;) {
    // A value.
    skip_ws();
    if (pos_ >= n_) return fail_peek("EOF while parsing a value");
    switch (p_[pos_]) {
      case 'n':
        if (!ident("null")) return false;
        break;
      case 't':
        if (!ident("true")) return false;
        break;
      case 'f':
        if (!ident("false")) return false;
        break;
      case '"':
        ++pos_;
        if (!parse_string(nullptr, &sv)) return false;
        break;
      case '[':
        ++pos_;
        skip_ws();
        if (pos_ < n_ && p_[pos_] == ']') {
          ++pos_;
          break;
        }
        stack.push_back(']');
        continue;
      case '{':
        ++pos_;
        skip_ws();
        if (pos_ < n_ && p_[pos_] == '}') {
          ++pos_;
          break;
        }
        if (pos_ >= n_) return fail_peek("EOF while parsing an object");
        if (p_[pos_] != '"') return fail_peek("key must be a string");
        ++pos_;
        if (!parse_string(nullptr, &sv) || !colon()) return false;
        stack.push_back('}');
        continue;
      default: {
        char c = p_[pos_];
        if (c != '-' && !is_digit(c)) return fail_peek("expected value");
        // Only the grammar of a skipped number is checked.
        Number n;
        if (!read_number(n)) {
          if (err_message_ != msg::kNumberOutOfRange) return false;
          failed_ = false;
          positioned_ = false;
        }
      }
    }
    // After a value: separators and closing brackets.
    for (;;) {
      if (stack.empty()) return true;
      skip_ws();
      if (pos_ >= n_) return fail_peek(stack.back() == ']' ? "EOF while parsing a list" : "EOF while parsing an object");
      char c = p_[pos_];
      if (c == stack.back()) {
        ++pos_;
        stack.pop_back();
        continue;
      }
      if (c != ',') return fail_peek(stack.back() == ']' ? "expected `,` or `]`" : "expected `,` or `}`");
      ++pos_;
      skip_ws();
      if (stack.back() == ']') {
        if (pos_ < n_ && p_[pos_] == ']') return fail_peek(msg::kTrailingComma);
      } else {
        if (pos_ >= n_) return fail_peek("EOF while parsing a value");
        if (p_[pos_] == '}') return fail_peek(msg::kTrailingComma);
        if (p_[pos_] != '"') return fail_peek("key must be a string");
        ++pos_;
        if (!parse_string(nullptr, &sv) || !colon()) return false;
      }
      break;
    }
  }
}

bool TextSource::buffer(Content& out) { return buffer_rec(&out); }

bool TextSource::buffer_rec(Content* out) {
  switch (peek()) {
    case Kind::kNull:
      if (out) out->type = Content::Type::kNull;
      return ident("null");
    case Kind::kBool: {
      bool b = false;
      if (!read_bool(b)) return false;
      if (out) {
        out->type = Content::Type::kBool;
        out->boolean = b;
      }
      return true;
    }
    case Kind::kNumber: {
      Number n;
      if (!read_number(n)) return false;
      if (out) {
        out->type = Content::Type::kNumber;
        out->number = n;
      }
      return true;
    }
    case Kind::kString: {
      if (!out) {
        std::string_view view;
        return read_string_view(view);
      }
      out->type = Content::Type::kString;
      return read_string(out->string);
    }
    case Kind::kArray: {
      if (!begin_array()) return false;
      if (out) out->type = Content::Type::kArray;
      bool first = true;
      int r;
      while ((r = next_element(first)) == 1) {
        Content* item = nullptr;
        if (out) item = &out->items.emplace_back();
        if (!buffer_rec(item)) return end_container(false, false);
      }
      return end_container(r == 0, false);
    }
    case Kind::kObject: {
      if (!begin_object()) return false;
      if (out) out->type = Content::Type::kObject;
      bool first = true;
      std::string_view key;
      int r;
      while ((r = next_key(key, first)) == 1) {
        Content* value = nullptr;
        if (out) value = &out->members.emplace_back(ContentMember{std::string(key), Content{}}).value;
        if (!colon() || !buffer_rec(value)) return end_container(false, true);
      }
      return end_container(r == 0, true);
    }
    case Kind::kInvalid: break;
  }
  return fail_type("any valid JSON value");
}

bool TextSource::read_any(nlohmann::json& out) { return any_rec(out); }

bool TextSource::any_rec(nlohmann::json& out) {
  switch (peek()) {
    case Kind::kNull: out = nullptr; return ident("null");
    case Kind::kBool: {
      bool b = false;
      if (!read_bool(b)) return false;
      out = b;
      return true;
    }
    case Kind::kNumber: {
      Number n;
      if (!read_number(n)) return false;
      if (n.type == Number::Type::kUnsigned) out = n.u;
      else if (n.type == Number::Type::kSigned) out = n.i;
      else out = n.f;
      return true;
    }
    case Kind::kString: {
      out = std::string();
      return read_string(out.get_ref<std::string&>());
    }
    case Kind::kArray: return any_array(out);
    case Kind::kObject: {
      if (!begin_object()) return false;
      out = nlohmann::json::object();
      auto& obj = out.get_ref<nlohmann::json::object_t&>();
      bool first = true;
      std::string_view key;
      int r;
      while ((r = next_key(key, first)) == 1) {
        auto& slot = obj[std::string(key)];
        slot = nullptr;  // a repeated key keeps its last value
        if (!colon() || !any_rec(slot)) return end_container(false, true);
      }
      return end_container(r == 0, true);
    }
    case Kind::kInvalid: break;
  }
  return fail_type("any valid JSON value");
}

namespace {
// Arrays of bytes at least this long keep the room reserved for them: see any_array.
constexpr std::size_t kKeptReserve = std::size_t{1} << 20;

// Reads the run of plain byte numbers at text[pos] into `bytes`, moving pos past the last one read; false when
// none was read. The bytes go through a local chunk: stores into the vector itself would make the compiler
// reload its bounds at every byte.
bool take_bytes(const char* const text, const std::size_t n, std::size_t& pos, std::size_t byte_min,
                std::vector<std::uint8_t>& bytes) {
  const auto digit = [text](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(text[i])) - '0'; };
  std::uint8_t chunk[4096];
  std::size_t k = 0;
  std::size_t q = pos;
  std::size_t at = pos;  // past the last byte read
  const auto flush = [&] {
    const std::size_t need = bytes.size() + k;
    if (need > bytes.capacity()) {
      // Past the threshold the array is likely a file: room for every element it can still hold before the
      // next closing bracket (two characters each at least, ",0"), reserved once, rather than copied again at
      // every doubling.
      std::size_t room = std::max<std::size_t>(64, 2 * need);
      if (need >= byte_min) {
        const void* close = std::memchr(text + at, ']', n - at);
        room = need + (close ? static_cast<std::size_t>(static_cast<const char*>(close) - (text + at)) : n - at) / 2 + 1;
      }
      bytes.reserve(room);
    }
    bytes.insert(bytes.end(), chunk, chunk + k);
    k = 0;
  };
  for (;;) {
    unsigned v;
    std::size_t e;
    char next;
    if (q + 4 <= n) {
      // Four characters at once, without a branch on how many digits the number has (random bytes make that
      // guess fail half the time): the digits' count, the value of that many, and the character after them.
      const unsigned d0 = digit(q), d1 = digit(q + 1), d2 = digit(q + 2), d3 = digit(q + 3);
      const unsigned g1 = d0 <= 9, g2 = g1 & (d1 <= 9), g3 = g2 & (d2 <= 9), g4 = g3 & (d3 <= 9);
      const unsigned count = g1 + g2 + g3 + g4;
      // None, four or more, or a leading zero: not a byte as a page writes it.
      if (count == 0 || count == 4 || (d0 == 0 && count > 1)) break;
      v = (count == 1) * d0 + (count == 2) * (d0 * 10 + d1) + (count == 3) * (d0 * 100 + d1 * 10 + d2);
      e = q + count;
      next = text[e];
    } else {
      if (q >= n) break;
      unsigned d = digit(q);
      if (d > 9) break;
      v = d;
      e = q + 1;
      if (v != 0 && e < n && (d = digit(e)) <= 9) {
        v = v * 10 + d;
        if (++e < n && (d = digit(e)) <= 9) {
          v = v * 10 + d;
          ++e;
        }
      }
      next = e < n ? text[e] : ' ';
      if (next >= '0' && next <= '9') break;
    }
    if (v > 255 || next == '.' || next == 'e' || next == 'E') break;
    chunk[k++] = static_cast<std::uint8_t>(v);
    at = e;
    if (k == sizeof chunk) flush();
    // After a bare comma the next number is read here; anything else (the comma included) is left.
    if (next != ',') break;
    q = e + 1;
  }
  const bool taken = at != pos;
  if (k > 0) flush();
  pos = at;
  return taken;
}

}  // namespace

bool TextSource::any_array(nlohmann::json& out) {
  if (!begin_array()) return false;
  bool first = true;
  int r = 0;
  std::vector<std::uint8_t> bytes;
  nlohmann::json pending;  // the first element that is not a byte, once met
  bool all_bytes = byte_min_ > 0;
  // Bytes first, one byte each; the first other element turns the array into a tree.
  while (all_bytes && (r = next_element(first)) == 1) {
    skip_ws();
    // The common case read in place, as a page writes it: numbers of one to three digits without sign,
    // fraction or exponent, at most 255, one after another behind bare commas. Anything else (white space
    // included) is left to the general reading below, which knows every error.
    if (take_bytes(p_, n_, pos_, byte_min_, bytes)) continue;
    if (peek() == Kind::kNumber) {
      Number n;
      if (!read_number(n)) return end_container(false, false);
      if (n.type == Number::Type::kUnsigned && n.u <= 255) {
        bytes.push_back(static_cast<std::uint8_t>(n.u));
        continue;
      }
      if (n.type == Number::Type::kSigned) pending = n.i;
      else if (n.type == Number::Type::kUnsigned) pending = n.u;
      else pending = n.f;
    } else if (!any_rec(pending)) {
      return end_container(false, false);
    }
    all_bytes = false;
  }
  if (all_bytes) {
    if (r != 0) return end_container(false, false);
    if (bytes.size() >= byte_min_) {
      // The room reserved past the bytes (under half the array's text) was never written, so a large array
      // holds no resident memory for it and is not copied to be cut; a small one is cut to size, at little cost.
      if (bytes.size() < kKeptReserve && bytes.capacity() - bytes.size() > bytes.size() / 8) bytes.shrink_to_fit();
      out = nlohmann::json::binary(std::move(bytes));
      return end_container(true, false);
    }
  }
  out = nlohmann::json::array();
  auto& arr = out.get_ref<nlohmann::json::array_t&>();
  if (byte_min_ > 0) {
    arr.reserve(bytes.size() + 1);
    for (std::uint8_t b : bytes) arr.emplace_back(static_cast<std::uint64_t>(b));
    std::vector<std::uint8_t>().swap(bytes);
    if (all_bytes) return end_container(true, false);
    arr.push_back(std::move(pending));
  }
  while ((r = next_element(first)) == 1) {
    arr.emplace_back();
    if (!any_rec(arr.back())) return end_container(false, false);
  }
  return end_container(r == 0, false);
}

bool TextSource::finish() {
  if (failed_) return false;
  skip_ws();
  if (pos_ < n_) return fail_peek(msg::kTrailingCharacters);
  return true;
}

}  // namespace qv::json
