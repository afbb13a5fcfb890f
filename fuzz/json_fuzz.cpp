// Reads arbitrary bytes through every source of the record JSON reader and checks that the sources agree,
// and that what is accepted is written back and read again to the same value.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sample_records.hpp"

namespace {

using namespace qv::json;
using namespace qv::json::sample;

[[noreturn]] void fail(const char* what, std::string_view input, const std::string& detail) {
  std::fprintf(stderr, "%s\ninput: %.*s\n%s\n", what, static_cast<int>(input.size()), input.data(), detail.c_str());
  std::abort();
}

template <class T>
bool same(const T& a, const T& b) {
  if constexpr (std::is_same_v<T, nlohmann::json>) return values_equal(a, b);
  else return a == b;
}

template <class T>
std::string show(const ReadResult<T>& r) {
  return r ? "accepted: " + to_json(*r) : "refused: " + r.error().text();
}

bool is_recursion(const ReadError& e) { return e.message == msg::kRecursionLimit; }

// Equality of two values without recursion (integers and floats apart, as the readers keep them).
bool same_tree(const nlohmann::json& a, const nlohmann::json& b) {
  std::vector<std::pair<const nlohmann::json*, const nlohmann::json*>> todo{{&a, &b}};
  while (!todo.empty()) {
    auto [x, y] = todo.back();
    todo.pop_back();
    if (x->type() != y->type() || x->size() != y->size()) return false;
    if (x->is_array()) {
      for (std::size_t i = 0; i < x->size(); ++i) todo.emplace_back(&(*x)[i], &(*y)[i]);
    } else if (x->is_object()) {
      for (auto i = x->begin(), j = y->begin(); i != x->end(); ++i, ++j) {
        if (i.key() != j.key()) return false;
        todo.emplace_back(&*i, &*j);
      }
    } else if (*x != *y) {
      return false;
    }
  }
  return true;
}

template <class T>
void check(std::string_view text) {
  auto t = from_json<T>(text);
  auto b = from_bytes<T>(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  if (t.has_value() != b.has_value() || (t && !same(*t, *b)) || (!t && t.error() != b.error()))
    fail("text and bytes differ", text, show(t) + "\n" + show(b));

  // Content buffered from the text: the same rules, no positions, skipped values counted.
  if (auto held = buffer_text(text)) {
    auto c = from_content<T>(std::move(*held));
    if (c && (!t || !same(*t, *c))) fail("content accepted what text refused", text, show(t) + "\n" + show(c));
    if (t && !c && !is_recursion(c.error())) fail("content refused what text accepted", text, show(t) + "\n" + show(c));
  } else if (t) {
    fail("text accepted what cannot be buffered", text, show(t));
  }

  auto parsed = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (parsed.is_discarded()) {
    if (t) fail("text accepted what the value parser refuses", text, show(t));
  } else {
    // A second value parsed from the text, not a copy: copying and comparing values recurse, and the input
    // may nest far deeper than a stack holds.
    nlohmann::json owned = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    auto r = from_value_ref<T>(parsed);
    if (!same_tree(parsed, owned)) fail("a borrowed value changed", text, show(r));
    auto o = from_value<T>(std::move(owned));
    if (r.has_value() != o.has_value() || (r && !same(*r, *o)) || (!r && r.error() != o.error()))
      fail("borrowed and owned values differ", text, show(r) + "\n" + show(o));
    // The value keeps the last of repeated keys: it accepts at least what text accepts, with the same result.
    if (t && (!r || !same(*t, *r))) fail("value differs from text", text, show(t) + "\n" + show(r));
    if (auto held = buffer_value(parsed)) {
      auto c = from_content<T>(std::move(*held));
      if (c && (!r || !same(*r, *c))) fail("content of value accepted what the value refused", text, show(r) + "\n" + show(c));
      if (r && !c && !is_recursion(c.error()))
        fail("content of value refused what the value accepted", text, show(r) + "\n" + show(c));
    }
  }

  if (t) {
    std::string written = to_json(*t);
    auto again = from_json<T>(written);
    if (!again || !same(*again, *t) || to_json(*again) != written) fail("rewrite differs", text, written + "\n" + show(again));
    auto value = to_value(*t);
    auto from_val = from_value_ref<T>(value);
    if (!from_val || !same(*from_val, *t)) fail("value form differs", text, to_text(value) + "\n" + show(from_val));
  }
}

}  // namespace

// Inputs up to 1 MiB unless told otherwise: nesting deep enough to overflow a stack takes a few hundred KB.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  for (int i = 1; i < *argc; ++i)
    if (std::string_view((*argv)[i]).starts_with("-max_len=")) return 0;
  static std::vector<char*> args;
  args.assign(*argv, *argv + *argc);
  static char max_len[] = "-max_len=1048576";
  args.insert(args.begin() + 1, max_len);
  args.push_back(nullptr);
  *argc += 1;
  *argv = args.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  check<Operation>(text);
  check<State>(text);
  check<Payload>(text);
  check<Receipt>(text);
  check<Book>(text);
  check<Block>(text);
  check<Decision>(text);
  check<std::vector<Uuid>>(text);
  check<nlohmann::json>(text);
  // The generic parser accepts what the value parser accepts, within the nesting budget (the value parser
  // also takes a leading byte order mark and stops at a NUL byte).
  auto generic = parse(text);
  auto parsed = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (!parsed.is_discarded() && !generic && !is_recursion(generic.error()) && !text.starts_with("\xef\xbb\xbf") &&
      text.find('\0') == std::string_view::npos)
    fail("generic parse refused valid JSON", text, generic.error().text());
  return 0;
}
