/*
 * Assembles the wording of read errors. The describe functions render the value that was met,
 * one_of lists the names that would have been accepted, and the remaining functions set such
 * pieces into a sentence. Positions stay out of these messages; ReadError::text appends them when
 * the error has one.
 */
#include "domain/json/error.hpp"

#include "domain/json/write.hpp"

namespace qv::json {

std::string ReadError::text() const {
  // The line alone decides: a column set while line is 0 is dropped.
  if (!has_position()) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

namespace msg {

std::string describe_number(const Number& n) {
  std::string s;
  switch (n.type) {
    case Number::Type::kUnsigned:
      s = "integer `";
      write_u64(s, n.u);
      break;
    case Number::Type::kSigned:
      s = "integer `";
      write_i64(s, n.i);
      break;
    case Number::Type::kFloat:
      s = "floating point `";
      // No exponent style is passed, so the message does not depend on the one chosen for a
      // writer.
      write_double(s, n.f);
      break;
  }
  s.push_back('`');
  return s;
}

std::string describe_string(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s = "string \"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Plain char may be signed; without the cast, bytes from 0x80 up could turn negative and pass
    // the c < 0x20 test below.
    auto c = static_cast<unsigned char>(text[i]);
    // Each continue goes on with the next byte of the for loop, so the code after the switch sees
    // only bytes without a short escape.
    switch (c) {
      case '"': s += "\\\""; continue;
      case '\\': s += "\\\\"; continue;
      case '\t': s += "\\t"; continue;
      case '\n': s += "\\n"; continue;
      case '\r': s += "\\r"; continue;
      case '\0': s += "\\0"; continue;
      default: break;
    }
    unsigned code = 0;
    if (c < 0x20 || c == 0x7f) {
      code = c;
    } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xa0) {
      code = static_cast<unsigned char>(text[i + 1]);  // C1 controls U+0080–U+009F
      ++i;
    } else {
      s.push_back(static_cast<char>(c));
      continue;
    }
    s += "\\u{";
    if (code >= 0x10) s.push_back(kHex[code >> 4]);
    s.push_back(kHex[code & 0x0f]);
    s.push_back('}');
  }
  s.push_back('"');
  return s;
}

namespace {

// "<what>: <unexpected>, expected <expected>".
std::string mismatch(std::string_view what, std::string_view unexpected, std::string_view expected) {
  std::string s(what);
  s += ": ";
  s += unexpected;
  s += ", expected ";
  s += expected;
  return s;
}

}  // namespace

std::string invalid_type(std::string_view unexpected, std::string_view expected) {
  return mismatch("invalid type", unexpected, expected);
}

std::string invalid_value(std::string_view unexpected, std::string_view expected) {
  return mismatch("invalid value", unexpected, expected);
}

std::string invalid_length(std::size_t n, std::string_view expected) {
  return "invalid length " + std::to_string(n) + ", expected " + std::string(expected);
}

// An empty list would come out as a bare "one of ", so unknown_field and unknown_variant deal with
// it before calling.
std::string one_of(std::span<const std::string_view> names) {
  std::string s;
  auto quoted = [&](std::string_view n) {
    s.push_back('`');
    s += n;
    s.push_back('`');
  };
  if (names.size() == 1) {
    quoted(names[0]);
  } else if (names.size() == 2) {
    quoted(names[0]);
    s += " or ";
    quoted(names[1]);
  } else {
    s = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i) s += ", ";
      quoted(names[i]);
    }
  }
  return s;
}

std::string unknown_field(std::string_view key, std::span<const std::string_view> names) {
  if (names.empty()) return "unknown field `" + std::string(key) + "`, there are no fields";
  return "unknown field `" + std::string(key) + "`, expected " + one_of(names);
}

std::string unknown_variant(std::string_view word, std::span<const std::string_view> words) {
  if (words.empty()) return "unknown variant `" + std::string(word) + "`, there are no variants";
  return "unknown variant `" + std::string(word) + "`, expected " + one_of(words);
}

std::string missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }
std::string duplicate_field(std::string_view key) { return "duplicate field `" + std::string(key) + "`"; }

std::string struct_expecting(std::string_view name) { return "struct " + std::string(name); }

std::string struct_length_expecting(std::string_view name, std::size_t fields) {
  // Only a count of 1 takes the singular; 0 gives "with 0 elements".
  return "struct " + std::string(name) + " with " + std::to_string(fields) + (fields == 1 ? " element" : " elements");
}

}  // namespace msg
}  // namespace qv::json
