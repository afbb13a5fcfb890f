#pragma once
// The compact writer: one growable text buffer, no white space, exact escapes, shortest floats.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qv::json {

// How the exponent of a float in exponent notation is written: 1e16 (the default) or 1e+16.
enum class ExponentSign : std::uint8_t { kMinusOnly, kPlusAndMinus };

// The output of the writers: the caller's buffer and the float style.
struct Out {
  std::string& text;
  ExponentSign exponent = ExponentSign::kMinusOnly;
};

// A JSON string: quotation mark and backslash escaped, \b \t \n \f \r, other bytes below 0x20 as \u00xx
// (lowercase), everything else (solidus, DEL, non-ASCII) as its bytes.
void write_string(std::string& out, std::string_view s);
void write_u64(std::string& out, std::uint64_t v);
void write_i64(std::string& out, std::int64_t v);
// Shortest text that reads back to the same double: plain notation with at least one digit after the point
// when the decimal exponent of the first significant digit is in [-5, 15] (12.0, 0.5, 0.00001,
// 1000000000000000.0), exponent notation otherwise (1e16, 2.5e20, 1.5e-7, 1e-6); 0.0 and -0.0;
// a non-finite value is written as null.
void write_double(std::string& out, double v, ExponentSign sign = ExponentSign::kMinusOnly);

// A generic value: object keys in ascending byte order, integers as integers, other numbers by write_double
// (so 1 and 1.0 stay apart), strings by write_string. Never fails, whatever the depth.
void write_value(Out out, const nlohmann::json& v);
std::string to_text(const nlohmann::json& v);

// Structural equality of generic values: same kind at every level, objects by key set, arrays in order,
// numbers equal only when both unsigned, both signed or both floats (1 differs from 1.0).
bool values_equal(const nlohmann::json& a, const nlohmann::json& b);

}  // namespace qv::json
