/*
 * Turns nlohmann JSON values into compact text, and compares two such values without making text.
 * The writers append to the caller's string and keep what it already holds, so a whole document
 * grows in one buffer. write_value walks the tree and passes numbers, strings and keys to the
 * smaller writers. Both tree walks keep pending work in a vector of pointers into the caller's
 * values, which must therefore stay unchanged until the call returns.
 */
#include "domain/json/write.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace qv::json {
namespace {

// 0: copied as is; 1: escaped.
constexpr std::array<std::uint8_t, 256> make_escape_table() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[static_cast<std::size_t>(c)] = 1;
  t['"'] = 1;
  t['\\'] = 1;
  return t;
}
constexpr auto kEscape = make_escape_table();

// Which kind of number a value holds, with positive "integer" values counted as unsigned.
int number_class(const nlohmann::json& v) {
  // v must be a number. The unsigned test precedes the sign test so that a value above the signed
  // range is not read as negative; a signed 5 and an unsigned 5 both give 0, and -5 gives 1.
  if (v.is_number_float()) return 2;
  if (v.is_number_unsigned()) return 0;
  return v.get_ref<const nlohmann::json::number_integer_t&>() >= 0 ? 0 : 1;
}

}  // namespace

void write_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  const char* p = s.data();
  const char* end = p + s.size();
  const char* run = p;
  while (p != end) {
    // The cast keeps the table index in 0 to 255: where char is signed, a byte such as 0xC3 would
    // otherwise be a negative index.
    auto c = static_cast<unsigned char>(*p);
    if (!kEscape[c]) [[likely]] {
      ++p;
      continue;
    }
    // Flushes the unescaped bytes gathered since the last escape, so that plain text is copied in
    // runs. For a"b this appends a, then the escape, and the final append after the loop adds b.
    out.append(run, static_cast<std::size_t>(p - run));
    switch (c) {
      case '"': out.append("\\\"", 2); break;
      case '\\': out.append("\\\\", 2); break;
      case '\b': out.append("\\b", 2); break;
      case '\t': out.append("\\t", 2); break;
      case '\n': out.append("\\n", 2); break;
      case '\f': out.append("\\f", 2); break;
      case '\r': out.append("\\r", 2); break;
      default: {
        char buf[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0x0f]};
        out.append(buf, 6);
      }
    }
    ++p;
    run = p;
  }
  out.append(run, static_cast<std::size_t>(p - run));
  out.push_back('"');
}

void write_u64(std::string& out, std::uint64_t v) {
  // The longest value has 20 digits, so to_chars cannot run out of room.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

void write_i64(std::string& out, std::int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

void write_double(std::string& out, double v, ExponentSign sign) {
  if (!std::isfinite(v)) {
    out.append("null", 4);
    return;
  }
  if (v == 0) {
    if (std::signbit(v)) out.append("-0.0", 4);
    else out.append("0.0", 3);
    return;
  }
  // The shortest round-trip digits and their exponent, from the scientific form "d.ddde±x".
  char sci[40];
  auto r = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
  const char* p = sci;
  const char* end = r.ptr;
  if (*p == '-') {
    out.push_back('-');
    ++p;
  }
  // A double needs at most 17 significant digits to round-trip. The sign is already written and
  // the point is skipped, so only digits land here.
  char digits[20];
  int length = 0;
  for (; p != end && *p != 'e'; ++p)
    if (*p != '.') digits[length++] = *p;
  int exp10 = 0;
  // from_chars accepts a minus sign but not a plus, hence the skip.
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exp10);
  const int kk = exp10 + 1;  // 10^(kk-1) <= |v| < 10^kk
  // k counts the zeros needed after the digits to reach the point; when negative, -k digits fall
  // after it. 120 gives digits 12, kk 3 and k 1, hence 120.0.
  const int k = kk - length;
  if (0 <= k && kk <= 16) {
    out.append(digits, static_cast<std::size_t>(length));
    out.append(static_cast<std::size_t>(k), '0');
    out.append(".0", 2);
  } else if (0 < kk && kk <= 16) {
    // Here k is negative, so length exceeds kk and a digit always follows the point: 1234.5 has
    // digits 12345 and kk 4.
    out.append(digits, static_cast<std::size_t>(kk));
    out.push_back('.');
    out.append(digits + kk, static_cast<std::size_t>(length - kk));
  } else if (-5 < kk && kk <= 0) {
    out.append("0.", 2);
    // For 0.00001, kk is -4: four zeros, then the digit 1. At 1e-6, kk is -5 and the exponent form
    // takes over.
    out.append(static_cast<std::size_t>(-kk), '0');
    out.append(digits, static_cast<std::size_t>(length));
  } else {
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out.append(digits + 1, static_cast<std::size_t>(length - 1));
    }
    out.push_back('e');
    // write_i64 supplies the minus sign itself, so only the plus depends on the style. The
    // exponent is never zero in this branch.
    if (kk - 1 > 0 && sign == ExponentSign::kPlusAndMinus) out.push_back('+');
    write_i64(out, kk - 1);
  }
}

void write_value(Out out, const nlohmann::json& root) {
  // Iterative, so that a deep value built elsewhere cannot exhaust the stack.
  struct Frame {
    const nlohmann::json* node;
    // Objects advance by it and arrays by index; each frame uses just one of them, which marks the
    // child being written.
    nlohmann::json::object_t::const_iterator it;
    std::size_t index;
  };
  std::vector<Frame> stack;
  const nlohmann::json* v = &root;
  std::string& s = out.text;
  for (;;) {
    // Write v (opening containers), then close what is finished.
    switch (v->type()) {
      case nlohmann::json::value_t::null: s.append("null", 4); break;
      case nlohmann::json::value_t::boolean:
        if (v->get<bool>()) s.append("true", 4);
        else s.append("false", 5);
        break;
      case nlohmann::json::value_t::number_integer: write_i64(s, v->get<std::int64_t>()); break;
      case nlohmann::json::value_t::number_unsigned: write_u64(s, v->get<std::uint64_t>()); break;
      case nlohmann::json::value_t::number_float: write_double(s, v->get<double>(), out.exponent); break;
      case nlohmann::json::value_t::string: write_string(s, v->get_ref<const std::string&>()); break;
      case nlohmann::json::value_t::object: {
        const auto& obj = v->get_ref<const nlohmann::json::object_t&>();
        s.push_back('{');
        if (!obj.empty()) {
          // The frame is pushed before its first child is written, so the closing loop below finds
          // the parent on top. The continue skips that loop, as v is now a child still to write.
          stack.push_back({v, obj.begin(), 0});
          write_string(s, obj.begin()->first);
          s.push_back(':');
          v = &obj.begin()->second;
          continue;
        }
        s.push_back('}');
        break;
      }
      case nlohmann::json::value_t::array: {
        const auto& arr = v->get_ref<const nlohmann::json::array_t&>();
        s.push_back('[');
        if (!arr.empty()) {
          stack.push_back({v, {}, 0});
          v = &arr[0];
          continue;
        }
        s.push_back(']');
        break;
      }
      default: s.append("null", 4); break;  // binary and discarded values have no JSON text
    }
    // Advance to the next sibling, closing finished containers.
    for (;;) {
      // An empty stack means that the value just written was the root, or that the root has just
      // been closed.
      if (stack.empty()) return;
      Frame& f = stack.back();
      if (f.node->is_object()) {
        const auto& obj = f.node->get_ref<const nlohmann::json::object_t&>();
        ++f.it;
        if (f.it != obj.end()) {
          s.push_back(',');
          write_string(s, f.it->first);
          s.push_back(':');
          v = &f.it->second;
          // Leaves only the inner loop; the outer one then writes the new v.
          break;
        }
        s.push_back('}');
      } else {
        const auto& arr = f.node->get_ref<const nlohmann::json::array_t&>();
        ++f.index;
        if (f.index < arr.size()) {
          s.push_back(',');
          v = &arr[f.index];
          break;
        }
        s.push_back(']');
      }
      // The closed container is itself a finished child, so the loop goes on with its parent.
      // After the 2 in {"a":[1,2]}, this writes ] and then }.
      stack.pop_back();
    }
  }
}

std::string to_text(const nlohmann::json& v) {
  std::string s;
  write_value(Out{s}, v);
  return s;
}

bool values_equal(const nlohmann::json& a, const nlohmann::json& b) {
  std::vector<std::pair<const nlohmann::json*, const nlohmann::json*>> todo{{&a, &b}};
  while (!todo.empty()) {
    // The pair is copied out, since pop_back destroys the element. The order in which pairs are
    // taken does not change the answer.
    auto [x, y] = todo.back();
    todo.pop_back();
    if (x->is_number() && y->is_number()) {
      int cx = number_class(*x);
      if (cx != number_class(*y)) return false;
      if (cx == 2) {
        // NaN differs from everything, itself included, while 0.0 and -0.0 compare equal although
        // write_double writes them differently.
        if (x->get<double>() != y->get<double>()) return false;
      } else if (cx == 0) {
        if (x->get<std::uint64_t>() != y->get<std::uint64_t>()) return false;
      } else if (x->get<std::int64_t>() != y->get<std::int64_t>()) {
        return false;
      }
      continue;
    }
    if (x->type() != y->type()) return false;
    if (x->is_object()) {
      const auto& ox = x->get_ref<const nlohmann::json::object_t&>();
      const auto& oy = y->get_ref<const nlohmann::json::object_t&>();
      if (ox.size() != oy.size()) return false;
      // Keys are sorted, so equal key sets line up pair by pair; the equal sizes spare iy an end
      // test.
      for (auto ix = ox.begin(), iy = oy.begin(); ix != ox.end(); ++ix, ++iy) {
        if (ix->first != iy->first) return false;
        todo.emplace_back(&ix->second, &iy->second);
      }
    } else if (x->is_array()) {
      const auto& ax = x->get_ref<const nlohmann::json::array_t&>();
      const auto& ay = y->get_ref<const nlohmann::json::array_t&>();
      if (ax.size() != ay.size()) return false;
      for (std::size_t i = 0; i < ax.size(); ++i) todo.emplace_back(&ax[i], &ay[i]);
    } else if (*x != *y) {
      // Containers were handled above, so the library's comparison sees only leaf values and does
      // not recurse.
      return false;
    }
  }
  return true;
}

}  // namespace qv::json
