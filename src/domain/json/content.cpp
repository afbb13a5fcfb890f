/*
 * Writes buffered content back as JSON text, compares two trees and looks up object members.
 * Writing and comparing both switch on the node's type and recurse into items and members, leaving
 * numbers to the two helpers at the top. Members form a list walked front to back, so their order
 * and repetitions show in the output and count in the comparison.
 */
#include "domain/json/content.hpp"

#include <utility>

namespace qv::json {
namespace {

void write_number(Out& out, const Number& n) {
  switch (n.type) {
    case Number::Type::kUnsigned: write_u64(out.text, n.u); break;
    case Number::Type::kSigned: write_i64(out.text, n.i); break;
    case Number::Type::kFloat: write_double(out.text, n.f, out.exponent); break;
  }
}

bool numbers_equal(const Number& a, const Number& b) {
  // The tag is compared first, so an unsigned 1 and a float 1.0 are unequal although their values
  // match.
  if (a.type != b.type) return false;
  switch (a.type) {
    case Number::Type::kUnsigned: return a.u == b.u;
    case Number::Type::kSigned: return a.i == b.i;
    // Plain double comparison: 0.0 equals -0.0, and a NaN equals nothing, itself included.
    case Number::Type::kFloat: return a.f == b.f;
  }
  return false;
}

}  // namespace

// Recursive: content comes from the readers, whose nesting budget bounds its depth.
void write_content(Out out, const Content& c) {
  switch (c.type) {
    case Content::Type::kNull: out.text.append("null", 4); return;
    case Content::Type::kBool:
      if (c.boolean) out.text.append("true", 4);
      else out.text.append("false", 5);
      return;
    case Content::Type::kNumber: write_number(out, c.number); return;
    case Content::Type::kString: write_string(out.text, c.string); return;
    case Content::Type::kArray:
      out.text.push_back('[');
      for (std::size_t i = 0; i < c.items.size(); ++i) {
        if (i) out.text.push_back(',');
        write_content(out, c.items[i]);
      }
      out.text.push_back(']');
      return;
    case Content::Type::kObject:
      out.text.push_back('{');
      for (std::size_t i = 0; i < c.members.size(); ++i) {
        if (i) out.text.push_back(',');
        write_string(out.text, c.members[i].key);
        out.text.push_back(':');
        write_content(out, c.members[i].value);
      }
      out.text.push_back('}');
      return;
  }
}

bool contents_equal(const Content& a, const Content& b) {
  if (a.type != b.type) return false;
  switch (a.type) {
    case Content::Type::kNull: return true;
    case Content::Type::kBool: return a.boolean == b.boolean;
    case Content::Type::kNumber: return numbers_equal(a.number, b.number);
    case Content::Type::kString: return a.string == b.string;
    case Content::Type::kArray:
      if (a.items.size() != b.items.size()) return false;
      for (std::size_t i = 0; i < a.items.size(); ++i)
        if (!contents_equal(a.items[i], b.items[i])) return false;
      return true;
    case Content::Type::kObject:
      if (a.members.size() != b.members.size()) return false;
      for (std::size_t i = 0; i < a.members.size(); ++i) {
        // Keys must match position by position: {"a":1,"b":2} and {"b":2,"a":1} are unequal.
        if (a.members[i].key != b.members[i].key) return false;
        if (!contents_equal(a.members[i].value, b.members[i].value)) return false;
      }
      return true;
  }
  return false;
}

const Content* find_member(const Content& object, std::string_view key) {
  if (object.type != Content::Type::kObject) return nullptr;
  // With {"a":1,"a":2} the key a gives 1. The pointer leads into object.members, so adding or
  // removing members can leave it dangling.
  for (const auto& m : object.members) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

Content* find_member(Content& object, std::string_view key) {
  // std::as_const picks the const overload; without it this function would call itself without
  // end. Casting const away is allowed because the caller's object is not const.
  return const_cast<Content*>(find_member(std::as_const(object), key));
}

}  // namespace qv::json
