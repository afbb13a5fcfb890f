// The tree sources' helpers: how a refused value is named in a type error, how deep a value goes, and the
// conversions between a parsed value and buffered content. Records read the same way from text, from a parsed
// value and from content, so these keep the text source's rules: the same wording, the same depth limit and
// no value that the text could not have carried (a non-finite number).

#include "domain/json/value_source.hpp"

#include <cmath>

namespace qv::json {
namespace detail {

// The words of a type error name the value as the text source names it ("boolean `true`", "sequence",
// "map"), so that a record refused from a parsed value reads as the same record refused from its text.
std::string describe(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case nlohmann::json::value_t::number_unsigned: return msg::describe_number(Number::unsigned_(v.get<std::uint64_t>()));
    case nlohmann::json::value_t::number_integer: {
      auto i = v.get<std::int64_t>();
      return msg::describe_number(i >= 0 ? Number::unsigned_(static_cast<std::uint64_t>(i)) : Number::signed_(i));
    }
    case nlohmann::json::value_t::number_float: return msg::describe_number(Number::float_(v.get<double>()));
    case nlohmann::json::value_t::string: return msg::describe_string(v.get_ref<const std::string&>());
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "byte array";
  }
}

std::string describe(const Content& c) {
  switch (c.type) {
    case Content::Type::kNull: return "null";
    case Content::Type::kBool: return c.boolean ? "boolean `true`" : "boolean `false`";
    case Content::Type::kNumber: return msg::describe_number(c.number);
    case Content::Type::kString: return msg::describe_string(c.string);
    case Content::Type::kArray: return "sequence";
    case Content::Type::kObject: return "map";
  }
  return "null";
}

// Walked with a list of its own rather than by recursion: the value may come from outside, and a deeply
// nested one must be refused at `limit`, not overflow the stack. The walk stops as soon as the limit is passed.
std::size_t value_depth(const nlohmann::json& root, std::size_t limit) {
  std::size_t deepest = 0;
  std::vector<std::pair<const nlohmann::json*, std::size_t>> todo{{&root, 0}};
  while (!todo.empty()) {
    auto [v, d] = todo.back();
    todo.pop_back();
    if (!v->is_structured()) continue;
    ++d;
    if (d > deepest) deepest = d;
    if (deepest > limit) return deepest;
    if (v->is_object()) {
      for (const auto& [k, child] : v->get_ref<const nlohmann::json::object_t&>()) todo.emplace_back(&child, d);
    } else {
      for (const auto& child : v->get_ref<const nlohmann::json::array_t&>()) todo.emplace_back(&child, d);
    }
  }
  return deepest;
}

std::size_t content_depth(const Content& root, std::size_t limit) {
  std::size_t deepest = 0;
  std::vector<std::pair<const Content*, std::size_t>> todo{{&root, 0}};
  while (!todo.empty()) {
    auto [c, d] = todo.back();
    todo.pop_back();
    if (c->type != Content::Type::kArray && c->type != Content::Type::kObject) continue;
    ++d;
    if (d > deepest) deepest = d;
    if (deepest > limit) return deepest;
    for (const auto& child : c->items) todo.emplace_back(&child, d);
    for (const auto& m : c->members) todo.emplace_back(&m.value, d);
  }
  return deepest;
}

namespace {

// One body for a borrowed and an owned content: owned, the strings and children are moved out (the content is
// used up), which spares a copy of every string of a large record. The depth was checked before the call.
template <class C>
void content_to_value_impl(C&& c, nlohmann::json& out) {
  constexpr bool kMove = !std::is_lvalue_reference_v<C>;
  switch (c.type) {
    case Content::Type::kNull: out = nullptr; return;
    case Content::Type::kBool: out = c.boolean; return;
    case Content::Type::kNumber:
      if (c.number.type == Number::Type::kUnsigned) out = c.number.u;
      else if (c.number.type == Number::Type::kSigned) out = c.number.i;
      else out = c.number.f;
      return;
    case Content::Type::kString:
      if constexpr (kMove) out = std::move(c.string);
      else out = c.string;
      return;
    case Content::Type::kArray: {
      out = nlohmann::json::array();
      auto& arr = out.get_ref<nlohmann::json::array_t&>();
      arr.reserve(c.items.size());
      for (auto& item : c.items) {
        arr.emplace_back();
        if constexpr (kMove) content_to_value_impl(std::move(item), arr.back());
        else content_to_value_impl(item, arr.back());
      }
      return;
    }
    case Content::Type::kObject: {
      out = nlohmann::json::object();
      auto& obj = out.get_ref<nlohmann::json::object_t&>();
      for (auto& m : c.members) {
        auto& slot = obj[m.key];
        slot = nullptr;  // a repeated key keeps its last value
        if constexpr (kMove) content_to_value_impl(std::move(m.value), slot);
        else content_to_value_impl(m.value, slot);
      }
      return;
    }
  }
}

// False when the value cannot be content: nested deeper than `depth` (counted down at each level) or holding
// a non-finite number, which no JSON text can write. A non-negative integer is kept as unsigned, as the text
// source reads it, so that both sources answer the same number type.
template <class J>
bool value_to_content_impl(J&& v, Content& out, int depth) {
  constexpr bool kMove = !std::is_lvalue_reference_v<J>;
  switch (v.type()) {
    case nlohmann::json::value_t::boolean:
      out.type = Content::Type::kBool;
      out.boolean = v.template get<bool>();
      return true;
    case nlohmann::json::value_t::number_unsigned:
      out.type = Content::Type::kNumber;
      out.number = Number::unsigned_(v.template get<std::uint64_t>());
      return true;
    case nlohmann::json::value_t::number_integer: {
      out.type = Content::Type::kNumber;
      auto i = v.template get<std::int64_t>();
      out.number = i >= 0 ? Number::unsigned_(static_cast<std::uint64_t>(i)) : Number::signed_(i);
      return true;
    }
    case nlohmann::json::value_t::number_float:
      out.type = Content::Type::kNumber;
      out.number = Number::float_(v.template get<double>());
      return std::isfinite(out.number.f);
    case nlohmann::json::value_t::string:
      out.type = Content::Type::kString;
      if constexpr (kMove) out.string = std::move(v.template get_ref<std::string&>());
      else out.string = v.template get_ref<const std::string&>();
      return true;
    case nlohmann::json::value_t::array: {
      if (--depth == 0) return false;
      out.type = Content::Type::kArray;
      out.items.resize(v.size());
      std::size_t i = 0;
      for (auto& item : v) {
        if constexpr (kMove) {
          if (!value_to_content_impl(std::move(item), out.items[i++], depth)) return false;
        } else if (!value_to_content_impl(item, out.items[i++], depth)) {
          return false;
        }
      }
      return true;
    }
    case nlohmann::json::value_t::object: {
      if (--depth == 0) return false;
      out.type = Content::Type::kObject;
      out.members.reserve(v.size());
      for (auto it = v.begin(); it != v.end(); ++it) {
        out.members.push_back(ContentMember{it.key(), Content{}});
        if constexpr (kMove) {
          if (!value_to_content_impl(std::move(it.value()), out.members.back().value, depth)) return false;
        } else if (!value_to_content_impl(it.value(), out.members.back().value, depth)) {
          return false;
        }
      }
      return true;
    }
    default: out.type = Content::Type::kNull; return true;
  }
}

}  // namespace

void content_to_value(Content&& c, nlohmann::json& out) { content_to_value_impl(std::move(c), out); }
void content_to_value(const Content& c, nlohmann::json& out) { content_to_value_impl(c, out); }
bool value_to_content(const nlohmann::json& v, Content& out, int depth) { return value_to_content_impl(v, out, depth); }
bool value_to_content(nlohmann::json&& v, Content& out, int depth) {
  return value_to_content_impl(std::move(v), out, depth);
}

}  // namespace detail

// A value built in the program (not parsed) may hold NaN or an infinity, which its text would not carry: the
// record readers refuse such a value as the text source would refuse the number. Walked without recursion.
bool value_is_finite(const nlohmann::json& root) {
  std::vector<const nlohmann::json*> todo{&root};
  while (!todo.empty()) {
    const nlohmann::json* v = todo.back();
    todo.pop_back();
    if (v->is_number_float() && !std::isfinite(v->get<double>())) return false;
    if (v->is_object()) {
      for (const auto& [k, child] : v->get_ref<const nlohmann::json::object_t&>()) todo.push_back(&child);
    } else if (v->is_array()) {
      for (const auto& child : v->get_ref<const nlohmann::json::array_t&>()) todo.push_back(&child);
    }
  }
  return true;
}

}  // namespace qv::json
