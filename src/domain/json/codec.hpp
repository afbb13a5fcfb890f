#pragma once
// The value codecs: how each member type is read from every source, written as compact text and turned
// into a generic value. Records (json_record), tagged enclosures (json_tagged) and word enumerations
// (json_words) get theirs from their declarations; see json.hpp for how to declare them.

#include <array>
#include <bitset>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/json/content.hpp"
#include "domain/json/error.hpp"
#include "domain/json/usize.hpp"
#include "domain/json/uuid.hpp"
#include "domain/json/value_source.hpp"
#include "domain/json/write.hpp"

namespace qv::json {

// ---- Declarations ---------------------------------------------------------------------------------

// Field flags.
inline constexpr unsigned kRequired = 0;
// An absent key gives the member's initial value; in the array form the element may be left off at the end.
// Null is still refused unless the member is a std::optional.
inline constexpr unsigned kDefault = 1u;
// The writers leave the key out when the member equals its initial value (false, "", none, empty list…).
inline constexpr unsigned kOmitDefault = 2u;

enum class UnknownKeys : std::uint8_t { kRefuse, kIgnore };

template <class C, class M>
struct Field {
  using Class = C;
  using Member = M;
  std::string_view name;
  M C::*member;
  unsigned flags;
};

template <class C, class M>
constexpr Field<C, M> field(std::string_view name, M C::*member, unsigned flags = kRequired) {
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    // Keys are written as they stand.
    if (u < 0x20 || u >= 0x80 || c == '"' || c == '\\') throw "a field name must be plain ASCII without quote or backslash";
  }
  if ((flags & kOmitDefault) && !std::equality_comparable<M>) throw "kOmitDefault needs a member type with ==";
  return Field<C, M>{name, member, flags};
}

template <class T>
inline constexpr bool kIsField = false;
template <class C, class M>
inline constexpr bool kIsField<Field<C, M>> = true;

// The fields of a record: a plain aggregate, one base per field. Every unit that sees a record's declaration
// builds its field list, so it avoids std::tuple, whose constrained constructors cost more to compile than
// the rest of a record's declaration together.
namespace detail {
template <std::size_t I, class F>
struct FieldSlot {
  F value;
};
template <class Indices, class... Fs>
struct FieldSlots;
template <std::size_t... I, class... Fs>
struct FieldSlots<std::index_sequence<I...>, Fs...> : FieldSlot<I, Fs>... {};
template <std::size_t I, class F>
constexpr const F& slot(const FieldSlot<I, F>& s) {
  return s.value;
}
template <std::size_t I, class F>
F slot_type(const FieldSlot<I, F>&);  // for decltype only
}  // namespace detail

template <class... Fs>
struct FieldList : detail::FieldSlots<std::index_sequence_for<Fs...>, Fs...> {
  static constexpr std::size_t size = sizeof...(Fs);
};

// Field I of a list, and its type.
template <std::size_t I, class List>
constexpr const auto& field_at(const List& list) {
  return detail::slot<I>(list);
}
template <std::size_t I, class List>
using FieldAt = decltype(detail::slot_type<I>(std::declval<const List&>()));

template <class... Fs>
struct RecordDesc {
  std::string_view name;
  UnknownKeys unknown;
  FieldList<Fs...> fields;
};

namespace detail {
template <class... Fs, std::size_t... I>
constexpr FieldList<Fs...> field_list(std::index_sequence<I...>, const Fs&... fs) {
  return FieldList<Fs...>{{FieldSlot<I, Fs>{fs}...}};
}
}  // namespace detail

template <class... Fs>
  requires(kIsField<Fs> && ...)
constexpr RecordDesc<Fs...> record(std::string_view name, Fs... fs) {
  return RecordDesc<Fs...>{name, UnknownKeys::kRefuse, detail::field_list(std::index_sequence_for<Fs...>{}, fs...)};
}
template <class... Fs>
  requires(kIsField<Fs> && ...)
constexpr RecordDesc<Fs...> record(std::string_view name, UnknownKeys unknown, Fs... fs) {
  return RecordDesc<Fs...>{name, unknown, detail::field_list(std::index_sequence_for<Fs...>{}, fs...)};
}

template <class C, class V, std::size_t N>
struct TaggedDesc {
  std::string_view name;     // "Payload": expected "adjacently tagged enum Payload"
  std::string_view tag;      // "kind"
  std::string_view content;  // "data"
  V C::*member;              // a std::variant whose alternative I goes with words[I]
  std::array<std::string_view, N> words;
  UnknownKeys unknown = UnknownKeys::kIgnore;  // kRefuse: a third key is an invalid value naming the two
};

template <class C, class V, std::size_t N>
constexpr TaggedDesc<C, V, N> tagged(std::string_view name, std::string_view tag, std::string_view content,
                                     V C::*member, const std::array<std::string_view, N>& words) {
  static_assert(std::variant_size_v<V> == N, "one word per alternative");
  return TaggedDesc<C, V, N>{name, tag, content, member, words};
}
template <class C, class V, std::size_t N>
constexpr TaggedDesc<C, V, N> tagged(std::string_view name, std::string_view tag, std::string_view content,
                                     V C::*member, const std::array<std::string_view, N>& words,
                                     UnknownKeys unknown) {
  static_assert(std::variant_size_v<V> == N, "one word per alternative");
  return TaggedDesc<C, V, N>{name, tag, content, member, words, unknown};
}

template <class T>
concept RecordType = requires { T::json_record(); };
template <class T>
concept TaggedType = requires { T::json_tagged(); };
template <class E>
concept WordEnum = std::is_enum_v<E> && requires(E e) { json_words(e); };

template <class T>
struct Codec;

namespace detail {

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

inline int find_word(std::span<const std::string_view> words, std::string_view w) {
  // The length and the first byte set most names apart before a comparison of the whole.
  for (std::size_t i = 0; i < words.size(); ++i)
    if (words[i].size() == w.size() && (w.empty() || words[i][0] == w[0]) &&
        std::memcmp(words[i].data(), w.data(), w.size()) == 0)
      return static_cast<int>(i);
  return -1;
}

inline void write_key(Out& o, std::string_view name) {
  o.text.push_back('"');
  o.text.append(name);
  o.text.append("\":", 2);
}

// A source that can note where reading stands and come back to it (the text source).
template <class S>
inline constexpr bool kRewindable = requires(S& s) {
  s.rewind(s.mark());
  s.check_value();
};
template <class S>
struct MarkOf {
  using Type = int;
};
template <class S>
  requires kRewindable<S>
struct MarkOf<S> {
  using Type = decltype(std::declval<S&>().mark());
};

// A variant's identifier: a string among `words`, its index in `index`.
template <class S>
bool read_identifier(S& s, std::span<const std::string_view> words, int& index) {
  if (s.peek() != Kind::kString) return s.fail_type("variant identifier");
  std::string_view w;
  if (!s.read_string_view(w)) return false;
  index = find_word(words, w);
  if (index < 0) return s.fail_custom(msg::unknown_variant(w, words));
  return true;
}

// A value that stands as an object or as an array: `object` reads the members after the '{', `array` the
// elements after the '['; any other value is refused as not `expecting` (a text, or what makes it, called only
// then).
template <class S, class Expecting, class Object, class Array>
bool read_object_or_array(S& s, const Expecting& expecting, Object&& object, Array&& array) {
  Kind k = s.peek();
  if (k == Kind::kObject) {
    if (!s.begin_object()) return false;
    return s.end_container(object(), true);
  }
  if (k == Kind::kArray) {
    if (!s.begin_array()) return false;
    return s.end_container(array(), false);
  }
  if constexpr (std::is_invocable_v<const Expecting&>) {
    return s.fail_type(expecting());
  } else {
    return s.fail_type(expecting);
  }
}

// A word of `words` given as a string, or as an object whose single key is the word and whose value is null.
template <class S>
bool read_word(S& s, std::span<const std::string_view> words, int& index) {
  Kind k = s.peek();
  if (k == Kind::kString) {
    std::string_view w;
    if (!s.read_string_view(w)) return false;
    index = find_word(words, w);
    if (index < 0) return s.fail_custom(msg::unknown_variant(w, words));
    return true;
  }
  if (k != Kind::kObject) return s.fail_type("string or map");
  if (!s.begin_object()) return false;
  bool first = true;
  std::string_view key;
  int r = s.next_key(key, first);
  if (r <= 0) {
    if (r == 0) s.fail_custom(msg::invalid_value("map", "map with a single key"));
    return s.end_container(false, true);
  }
  index = find_word(words, key);
  if (index < 0) {
    s.fail_custom(msg::unknown_variant(key, words));
    return s.end_container(false, true);
  }
  if (!s.colon()) return s.end_container(false, true);
  if (s.peek() != Kind::kNull) {
    s.fail_type("unit");
    return s.end_container(false, true);
  }
  if (!s.read_null()) return s.end_container(false, true);
  r = s.next_key(key, first);
  if (r != 0) {
    if (r > 0) s.fail_custom(msg::invalid_value("map", "map with a single key"));
    return s.end_container(false, true);
  }
  return s.end_container(true, true);
}

}  // namespace detail

// ---- Scalars --------------------------------------------------------------------------------------

template <>
struct Codec<bool> {
  static constexpr std::string_view kExpecting = "a boolean";
  template <class S>
  static bool read(S& s, bool& v) {
    if (s.peek() != Kind::kBool) return s.fail_type(kExpecting);
    return s.read_bool(v);
  }
  static void write(Out& o, bool v) {
    if (v) o.text.append("true", 4);
    else o.text.append("false", 5);
  }
  static nlohmann::json to_value(bool v) { return v; }
};

template <>
struct Codec<std::string> {
  static constexpr std::string_view kExpecting = "a string";
  template <class S>
  static bool read(S& s, std::string& v) {
    if (s.peek() != Kind::kString) return s.fail_type(kExpecting);
    return s.read_string(v);
  }
  static void write(Out& o, const std::string& v) { write_string(o.text, v); }
  static nlohmann::json to_value(const std::string& v) { return v; }
};

namespace detail {

// An integer of I's range, refused with `expecting` ("u32", "i64", …) for a number out of range or not whole.
template <class I, class S>
bool read_integer(S& s, I& v, std::string_view expecting) {
  if (s.peek() != Kind::kNumber) return s.fail_type(expecting);
  Number n;
  if (!s.read_number(n)) return false;
  switch (n.type) {
    case Number::Type::kUnsigned:
      if (n.u > static_cast<std::uint64_t>(std::numeric_limits<I>::max()))
        return s.fail_here(msg::invalid_value(msg::describe_number(n), expecting));
      v = static_cast<I>(n.u);
      return true;
    case Number::Type::kSigned:
      if constexpr (std::is_signed_v<I>) {
        if (n.i >= static_cast<std::int64_t>(std::numeric_limits<I>::min())) {
          v = static_cast<I>(n.i);
          return true;
        }
      } else if (n.i == 0) {
        v = 0;
        return true;
      }
      return s.fail_here(msg::invalid_value(msg::describe_number(n), expecting));
    case Number::Type::kFloat: break;
  }
  return s.fail_here(msg::invalid_type(msg::describe_number(n), expecting));
}

}  // namespace detail

template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>)
struct Codec<I> {
  static constexpr std::string_view kExpecting = std::is_signed_v<I>
                                                     ? (sizeof(I) == 1   ? "i8"
                                                        : sizeof(I) == 2 ? "i16"
                                                        : sizeof(I) == 4 ? "i32"
                                                                         : "i64")
                                                     : (sizeof(I) == 1   ? "u8"
                                                        : sizeof(I) == 2 ? "u16"
                                                        : sizeof(I) == 4 ? "u32"
                                                                         : "u64");
  template <class S>
  static bool read(S& s, I& v) {
    return detail::read_integer(s, v, kExpecting);
  }
  static void write(Out& o, I v) {
    if constexpr (std::is_signed_v<I>) write_i64(o.text, v);
    else write_u64(o.text, v);
  }
  static nlohmann::json to_value(I v) {
    if constexpr (std::is_signed_v<I>) return static_cast<std::int64_t>(v);
    else return static_cast<std::uint64_t>(v);
  }
};

template <>
struct Codec<Usize> {
  static constexpr std::string_view kExpecting = "usize";
  template <class S>
  static bool read(S& s, Usize& v) {
    return detail::read_integer(s, v.value, kExpecting);
  }
  static void write(Out& o, Usize v) { write_u64(o.text, v.value); }
  static nlohmann::json to_value(Usize v) { return v.value; }
};

template <>
struct Codec<double> {
  static constexpr std::string_view kExpecting = "f64";
  template <class S>
  static bool read(S& s, double& v) {
    if (s.peek() != Kind::kNumber) return s.fail_type(kExpecting);
    Number n;
    if (!s.read_number(n)) return false;
    v = n.type == Number::Type::kFloat      ? n.f
        : n.type == Number::Type::kUnsigned ? static_cast<double>(n.u)
                                            : static_cast<double>(n.i);
    return true;
  }
  static void write(Out& o, double v) { write_double(o.text, v, o.exponent); }
  static nlohmann::json to_value(double v) {
    if (!std::isfinite(v)) return nullptr;
    return v;
  }
};

template <>
struct Codec<Uuid> {
  static constexpr std::string_view kExpecting = "a formatted UUID string";
  template <class S>
  static bool read(S& s, Uuid& v) {
    if (s.peek() != Kind::kString) return s.fail_type(kExpecting);
    std::string_view text;
    if (!s.read_string_view(text)) return false;
    auto parsed = Uuid::parse(text);
    if (!parsed) return s.fail_here("UUID parsing failed: " + parsed.error());
    v = *parsed;
    return true;
  }
  static void write(Out& o, const Uuid& v) {
    o.text.push_back('"');
    v.append_to(o.text);
    o.text.push_back('"');
  }
  static nlohmann::json to_value(const Uuid& v) { return v.to_string(); }
};

// Any JSON value, kept as a tree (keys in ascending byte order, the last of repeated keys).
template <>
struct Codec<nlohmann::json> {
  static constexpr std::string_view kExpecting = "any valid JSON value";
  template <class S>
  static bool read(S& s, nlohmann::json& v) {
    return s.read_any(v);
  }
  static void write(Out& o, const nlohmann::json& v) { write_value(o, v); }
  static nlohmann::json to_value(const nlohmann::json& v) { return v; }
};

// ---- Containers -----------------------------------------------------------------------------------

template <class T>
struct Codec<std::optional<T>> {
  template <class S>
  static bool read(S& s, std::optional<T>& v) {
    if (s.peek() == Kind::kNull) {
      v.reset();
      return s.read_null();
    }
    v.emplace();
    return Codec<T>::read(s, *v);
  }
  static void write(Out& o, const std::optional<T>& v) {
    if (v) Codec<T>::write(o, *v);
    else o.text.append("null", 4);
  }
  static nlohmann::json to_value(const std::optional<T>& v) {
    if (v) return Codec<T>::to_value(*v);
    return nullptr;
  }
};

// A sequence, as a JSON array, written in the container's order: a vector keeps every element, a set an element
// given twice once.
template <class C, class T>
struct SequenceCodec {
  static constexpr std::string_view kExpecting = "a sequence";
  template <class S>
  static bool read(S& s, C& v) {
    if (s.peek() != Kind::kArray) return s.fail_type(kExpecting);
    if (!s.begin_array()) return false;
    v.clear();
    bool first = true;
    int r;
    while ((r = s.next_element(first)) == 1) {
      if constexpr (requires { v.emplace_back(); }) {
        v.emplace_back();
        if (!Codec<T>::read(s, v.back())) return s.end_container(false, false);
      } else {
        T element;
        if (!Codec<T>::read(s, element)) return s.end_container(false, false);
        v.insert(std::move(element));
      }
    }
    return s.end_container(r == 0, false);
  }
  static void write(Out& o, const C& v) {
    o.text.push_back('[');
    bool first = true;
    for (const auto& e : v) {
      if (!first) o.text.push_back(',');
      first = false;
      Codec<T>::write(o, e);
    }
    o.text.push_back(']');
  }
  static nlohmann::json to_value(const C& v) {
    nlohmann::json j = nlohmann::json::array();
    auto& arr = j.get_ref<nlohmann::json::array_t&>();
    arr.reserve(v.size());
    for (const auto& e : v) arr.push_back(Codec<T>::to_value(e));
    return j;
  }
};

template <class T>
struct Codec<std::vector<T>> : SequenceCodec<std::vector<T>, T> {};

template <class T>
struct Codec<std::set<T>> : SequenceCodec<std::set<T>, T> {};

// A fixed number of elements ("an array of length 4").
template <class T, std::size_t N>
struct Codec<std::array<T, N>> {
  static inline const std::string kExpectingText = "an array of length " + std::to_string(N);
  template <class S>
  static bool read(S& s, std::array<T, N>& v) {
    if (s.peek() != Kind::kArray) return s.fail_type(kExpectingText);
    if (!s.begin_array()) return false;
    bool first = true;
    for (std::size_t i = 0; i < N; ++i) {
      int r = s.next_element(first);
      if (r <= 0) {
        if (r == 0) s.fail_custom(msg::invalid_length(i, kExpectingText));
        return s.end_container(false, false);
      }
      if (!Codec<T>::read(s, v[i])) return s.end_container(false, false);
    }
    return s.end_container(true, false);
  }
  static void write(Out& o, const std::array<T, N>& v) {
    o.text.push_back('[');
    for (std::size_t i = 0; i < N; ++i) {
      if (i) o.text.push_back(',');
      Codec<T>::write(o, v[i]);
    }
    o.text.push_back(']');
  }
  static nlohmann::json to_value(const std::array<T, N>& v) {
    nlohmann::json j = nlohmann::json::array();
    for (const auto& e : v) j.push_back(Codec<T>::to_value(e));
    return j;
  }
};

// Maps keyed by text: held and written in ascending byte order of the keys; a repeated key keeps its
// last value. std::map<std::string, std::string> is the text map of the records.
template <class V>
struct Codec<std::map<std::string, V>> {
  static constexpr std::string_view kExpecting = "a map";
  template <class S>
  static bool read(S& s, std::map<std::string, V>& v) {
    if (s.peek() != Kind::kObject) return s.fail_type(kExpecting);
    if (!s.begin_object()) return false;
    v.clear();
    bool first = true;
    std::string_view key;
    int r;
    while ((r = s.next_key(key, first)) == 1) {
      // Keys usually come in ascending order (as our writers and the platform's write them): placed at the end
      // at the cost of one comparison, and a new key's value read in place.
      const std::size_t before = v.size();
      auto at = v.emplace_hint(v.end(), std::piecewise_construct, std::forward_as_tuple(key), std::tuple<>());
      if (!s.colon()) return s.end_container(false, true);
      if (v.size() != before) {
        if (!Codec<V>::read(s, at->second)) return s.end_container(false, true);
        continue;
      }
      V value{};
      if (!Codec<V>::read(s, value)) return s.end_container(false, true);
      at->second = std::move(value);
    }
    return s.end_container(r == 0, true);
  }
  static void write(Out& o, const std::map<std::string, V>& v) {
    o.text.push_back('{');
    bool first = true;
    for (const auto& [k, e] : v) {
      if (!first) o.text.push_back(',');
      first = false;
      write_string(o.text, k);
      o.text.push_back(':');
      Codec<V>::write(o, e);
    }
    o.text.push_back('}');
  }
  static nlohmann::json to_value(const std::map<std::string, V>& v) {
    nlohmann::json j = nlohmann::json::object();
    auto& obj = j.get_ref<nlohmann::json::object_t&>();
    for (const auto& [k, e] : v) obj.emplace(k, Codec<V>::to_value(e));
    return j;
  }
};

// ---- Word enumerations ----------------------------------------------------------------------------

template <class E>
struct WordCodec {
  static constexpr auto kWords = json_words(E{});
  static constexpr std::string_view kExpecting = "string or map";
  template <class S>
  static bool read(S& s, E& v) {
    int index = 0;
    if (!detail::read_word(s, kWords, index)) return false;
    v = static_cast<E>(index);
    return true;
  }
  static std::string_view word(E v) { return kWords[static_cast<std::size_t>(v)]; }
  static void write(Out& o, E v) { write_string(o.text, word(v)); }
  static nlohmann::json to_value(E v) { return std::string(word(v)); }
};

template <WordEnum E>
struct Codec<E> : WordCodec<E> {};

// ---- Records --------------------------------------------------------------------------------------

template <class T>
struct RecordCodec {
  static constexpr auto kDesc = T::json_record();
  using Fields = std::remove_cvref_t<decltype(kDesc.fields)>;
  static constexpr std::size_t N = Fields::size;
  static_assert(N > 0, "a record has at least one field");

 private:
  template <std::size_t... I>
  static constexpr std::array<std::string_view, N> names(std::index_sequence<I...>) {
    return {field_at<I>(kDesc.fields).name...};
  }
  template <std::size_t... I>
  static constexpr std::array<bool, N> required(std::index_sequence<I...>) {
    return {(!(field_at<I>(kDesc.fields).flags & kDefault) &&
             !detail::kIsOptional<typename FieldAt<I, Fields>::Member>)...};
  }

 public:
  static constexpr auto kNames = names(std::make_index_sequence<N>{});
  static constexpr auto kRequiredMask = required(std::make_index_sequence<N>{});

  static std::string expecting() { return msg::struct_expecting(kDesc.name); }

  template <class S>
  static bool read(S& s, T& v) {
    return detail::read_object_or_array(
        s, &expecting, [&] { return read_object(s, v); },
        [&] { return read_array(s, v, std::make_index_sequence<N>{}); });
  }

  static void write(Out& o, const T& v) {
    o.text.push_back('{');
    bool first = true;
    write_fields(o, v, first, std::make_index_sequence<N>{});
    o.text.push_back('}');
  }

  static nlohmann::json to_value(const T& v) {
    nlohmann::json j = nlohmann::json::object();
    to_value_fields(j.get_ref<nlohmann::json::object_t&>(), v, std::make_index_sequence<N>{});
    return j;
  }

 private:
  template <std::size_t I>
  using MemberAt = typename FieldAt<I, Fields>::Member;

  static const T& defaults() {
    static const T d{};
    return d;
  }

  // For each field, the field whose name follows its own in byte order (N after the last), and the first.
  static constexpr std::array<int, N> sorted_next() {
    std::array<int, N> next{};
    for (std::size_t i = 0; i < N; ++i) {
      int best = static_cast<int>(N);
      for (std::size_t j = 0; j < N; ++j)
        if (kNames[i] < kNames[j] && (best == static_cast<int>(N) || kNames[j] < kNames[static_cast<std::size_t>(best)]))
          best = static_cast<int>(j);
      next[i] = best;
    }
    return next;
  }
  static constexpr int sorted_first() {
    std::size_t first = 0;
    for (std::size_t j = 1; j < N; ++j)
      if (kNames[j] < kNames[first]) first = j;
    return static_cast<int>(first);
  }
  static constexpr auto kSortedNext = sorted_next();
  static constexpr int kSortedFirst = sorted_first();

  static bool named(int index, std::string_view key) {
    if (index < 0 || static_cast<std::size_t>(index) >= N) return false;
    const auto& n = kNames[static_cast<std::size_t>(index)];
    if (n.size() != key.size()) return false;
    // Names are short: compared in place rather than by a call.
    for (std::size_t i = 0; i < n.size(); ++i)
      if (n[i] != key[i]) return false;
    return true;
  }

  static int find(std::string_view key, int hint, int sorted_hint) {
    // Keys usually come in declared order (our writers) or in byte order (the platform's): try the field after
    // the last in each order first.
    if (named(hint, key)) return hint;
    if (named(sorted_hint, key)) return sorted_hint;
    return detail::find_word(kNames, key);
  }

  template <std::size_t I, class S>
  static bool read_member(S& s, T& v) {
    constexpr auto& f = field_at<I>(kDesc.fields);
    return Codec<MemberAt<I>>::read(s, v.*(f.member));
  }

  template <class S, std::size_t... I>
  static bool read_member_at(S& s, T& v, std::size_t index, std::index_sequence<I...>) {
    using Reader = bool (*)(S&, T&);
    static constexpr Reader kReaders[] = {&read_member<I, S>...};
    return kReaders[index](s, v);
  }

  template <class S>
  static bool read_object(S& s, T& v) {
    std::bitset<N> seen;
    bool first = true;
    std::string_view key;
    int hint = 0;
    int sorted_hint = kSortedFirst;
    int r;
    while ((r = s.next_key(key, first)) == 1) {
      int index = find(key, hint, sorted_hint);
      if (index < 0) {
        if (kDesc.unknown == UnknownKeys::kRefuse) return s.fail_custom(msg::unknown_field(key, kNames));
        if (!s.colon() || !s.skip_value()) return false;
        continue;
      }
      auto i = static_cast<std::size_t>(index);
      if (seen[i]) return s.fail_custom(msg::duplicate_field(kNames[i]));
      seen.set(i);
      hint = index + 1;
      sorted_hint = kSortedNext[i];
      if (!s.colon() || !read_member_at(s, v, i, std::make_index_sequence<N>{})) return false;
    }
    if (r < 0) return false;
    for (std::size_t i = 0; i < N; ++i)
      if (!seen[i] && kRequiredMask[i]) return s.fail_custom(msg::missing_field(kNames[i]));
    return true;
  }

  template <std::size_t I, class S>
  static bool read_element(S& s, T& v, bool& first) {
    int r = s.next_element(first);
    if (r < 0) return false;
    if (r == 0) {
      if (field_at<I>(kDesc.fields).flags & kDefault) return true;
      return s.fail_custom(msg::invalid_length(I, msg::struct_length_expecting(kDesc.name, N)));
    }
    return read_member<I>(s, v);
  }

  template <class S, std::size_t... I>
  static bool read_array(S& s, T& v, std::index_sequence<I...>) {
    bool first = true;
    return (read_element<I>(s, v, first) && ...);
  }

  template <std::size_t I>
  static bool omitted(const T& v) {
    constexpr auto& f = field_at<I>(kDesc.fields);
    if constexpr (std::equality_comparable<MemberAt<I>>) {
      if constexpr ((f.flags & kOmitDefault) != 0) return v.*(f.member) == defaults().*(f.member);
    }
    return false;
  }

  template <std::size_t... I>
  static void write_fields(Out& o, const T& v, bool& first, std::index_sequence<I...>) {
    (write_field<I>(o, v, first), ...);
  }

  template <std::size_t... I>
  static std::array<std::string, N> key_texts(std::index_sequence<I...>) {
    return {(",\"" + std::string(field_at<I>(kDesc.fields).name) + "\":")...};
  }

  // ,"name": for every field, written in one piece (the comma left off before the first key).
  static const std::array<std::string, N>& keys() {
    static const std::array<std::string, N> k = key_texts(std::make_index_sequence<N>{});
    return k;
  }

  template <std::size_t I>
  static void write_field(Out& o, const T& v, bool& first) {
    if (omitted<I>(v)) return;
    constexpr auto& f = field_at<I>(kDesc.fields);
    const std::string& key = keys()[I];
    if (first) o.text.append(key.data() + 1, key.size() - 1);
    else o.text.append(key);
    first = false;
    Codec<MemberAt<I>>::write(o, v.*(f.member));
  }

  template <std::size_t... I>
  static void to_value_fields(nlohmann::json::object_t& obj, const T& v, std::index_sequence<I...>) {
    ((omitted<I>(v) ? void()
                    : void(obj.emplace(std::string(field_at<I>(kDesc.fields).name),
                                       Codec<MemberAt<I>>::to_value(v.*(field_at<I>(kDesc.fields).member))))),
     ...);
  }
};

// A record or tagged enclosure may have its codec compiled once, in a unit of the family that owns it,
// instead of in every unit that reads or writes it: its header declares it with QV_JSON_COMPILED_APART(T)
// (at global scope, right after the type), and one .cpp of the family includes
// "domain/json/compile_apart.hpp" and writes QV_JSON_COMPILE_APART(T). Other units then call the compiled
// reader and writers instead of instantiating the whole tree of codecs below the type again.
template <class T>
inline constexpr bool kCompiledApart = false;

// Declared only: the definitions are in compile_apart.hpp. (A class template of its own rather than
// members of the partial specialization: GCC 12 gives out-of-class members of a constrained partial
// specialization internal linkage.)
template <class T>
struct ApartCodec {
  template <class S>
  static bool read(S& s, T& v);
  static void write(Out& o, const T& v);
  static nlohmann::json to_value(const T& v);
};

template <class T>
  requires(kCompiledApart<T>)
struct Codec<T> : ApartCodec<T> {};

template <RecordType T>
  requires(!kCompiledApart<T>)
struct Codec<T> : RecordCodec<T> {};

// ---- Tagged enclosures ----------------------------------------------------------------------------

template <class T>
struct TaggedCodec {
  template <class S>
  using Mark = typename detail::MarkOf<S>::Type;
  static constexpr auto kDesc = T::json_tagged();
  using Variant = std::remove_cvref_t<decltype(std::declval<T&>().*(kDesc.member))>;
  static constexpr std::size_t N = std::variant_size_v<Variant>;

  static std::string expecting() { return "adjacently tagged enum " + std::string(kDesc.name); }

  template <class S>
  static bool read(S& s, T& v) {
    return detail::read_object_or_array(
        s, &expecting, [&] { return read_object(s, v); }, [&] { return read_array(s, v); });
  }

  static std::string_view word(const T& v) { return kDesc.words[(v.*(kDesc.member)).index()]; }

  static void write(Out& o, const T& v) {
    o.text.push_back('{');
    detail::write_key(o, kDesc.tag);
    write_string(o.text, word(v));
    o.text.push_back(',');
    detail::write_key(o, kDesc.content);
    std::visit([&](const auto& alt) { Codec<std::remove_cvref_t<decltype(alt)>>::write(o, alt); }, v.*(kDesc.member));
    o.text.push_back('}');
  }

  static nlohmann::json to_value(const T& v) {
    nlohmann::json j = nlohmann::json::object();
    auto& obj = j.get_ref<nlohmann::json::object_t&>();
    obj.emplace(std::string(kDesc.tag), std::string(word(v)));
    obj.emplace(std::string(kDesc.content),
                std::visit([](const auto& alt) { return Codec<std::remove_cvref_t<decltype(alt)>>::to_value(alt); },
                           v.*(kDesc.member)));
    return j;
  }

 private:
  template <std::size_t I, class S>
  static bool read_alternative(S& s, Variant& var) {
    auto& alt = var.template emplace<I>();
    return Codec<std::variant_alternative_t<I, Variant>>::read(s, alt);
  }

  template <class S, std::size_t... I>
  static bool read_alternative_at(S& s, Variant& var, std::size_t index, std::index_sequence<I...>) {
    using Reader = bool (*)(S&, Variant&);
    static constexpr Reader kReaders[] = {&read_alternative<I, S>...};
    return kReaders[index](s, var);
  }

  template <class S>
  static bool read_content(S& s, T& v, std::size_t index) {
    return read_alternative_at(s, v.*(kDesc.member), index, std::make_index_sequence<N>{});
  }

  // The content met before the tag, read once the tag is known: from its buffered copy, as a source that
  // cannot go back must hold it; or, on a source that can, read again from where it began.
  template <class S>
  static bool read_held_content(S& s, T& v, std::size_t index, Content& held, const std::optional<Mark<S>>& at) {
    if constexpr (detail::kRewindable<S>) {
      if (at) {
        const auto after = s.mark();
        s.rewind(*at);
        if (read_content(s, v, index)) {
          s.rewind(after);
          return true;
        }
        // Refused as its buffered copy refuses it: the same message, left to the enclosing container.
        s.forget_failure();
        s.rewind(*at);
        const bool held_now = s.buffer(held);  // checked already
        s.rewind(after);
        if (!held_now) return false;
      }
    }
    ContentSource<true> cs(held);
    if (!read_content(cs, v, index)) return s.fail_custom(cs.error().message);
    return true;
  }

  template <class S>
  static bool read_object(S& s, T& v) {
    int tag = -1;
    bool have_content = false;
    Content held;
    std::optional<Mark<S>> content_at;  // where the content met before the tag began, when checked only
    bool first = true;
    std::string_view key;
    int r;
    while ((r = s.next_key(key, first)) == 1) {
      if (key == kDesc.tag) {
        if (tag >= 0) return s.fail_custom(msg::duplicate_field(kDesc.tag));
        if (!s.colon() || !detail::read_word(s, kDesc.words, tag)) return false;
        if (have_content && !read_held_content(s, v, static_cast<std::size_t>(tag), held, content_at)) return false;
      } else if (key == kDesc.content) {
        if (have_content) return s.fail_custom(msg::duplicate_field(kDesc.content));
        have_content = true;
        if (!s.colon()) return false;
        if (tag >= 0) {
          if (!read_content(s, v, static_cast<std::size_t>(tag))) return false;
        } else {
          if constexpr (detail::kRewindable<S>) {
            if (s.reread_as_buffered()) {
              content_at = s.mark();
              if (!s.check_value()) return false;
              continue;
            }
          }
          if (!s.buffer(held)) return false;
        }
      } else if (kDesc.unknown == UnknownKeys::kRefuse) {
        const std::array<std::string_view, 2> both{kDesc.tag, kDesc.content};
        return s.fail_custom(msg::invalid_value(msg::describe_string(key), msg::one_of(both)));
      } else if (!s.colon() || !s.skip_value()) {
        return false;
      }
    }
    if (r < 0) return false;
    if (tag < 0) return s.fail_custom(msg::missing_field(kDesc.tag));
    if (!have_content) return s.fail_custom(msg::missing_field(kDesc.content));
    return true;
  }

  template <class S>
  static bool read_array(S& s, T& v) {
    bool first = true;
    int r = s.next_element(first);
    if (r <= 0) return r == 0 ? s.fail_custom(msg::invalid_length(0, expecting())) : false;
    int tag = -1;
    if (!detail::read_identifier(s, kDesc.words, tag)) return false;
    r = s.next_element(first);
    if (r <= 0) return r == 0 ? s.fail_custom(msg::invalid_length(1, expecting())) : false;
    return read_content(s, v, static_cast<std::size_t>(tag));
  }
};

template <TaggedType T>
  requires(!kCompiledApart<T>)
struct Codec<T> : TaggedCodec<T> {};

class TextSource;

}  // namespace qv::json

// The readers of every source (text, borrowed and owned values, borrowed and owned buffered content) and
// the writers, declared here and compiled by QV_JSON_COMPILE_APART.
#define QV_JSON_APART_INSTANCES(prefix, T)                                          \
  prefix struct ::qv::json::ApartCodec<T>;                                          \
  prefix bool ::qv::json::ApartCodec<T>::read(::qv::json::TextSource&, T&);         \
  prefix bool ::qv::json::ApartCodec<T>::read(::qv::json::ValueSource<true>&, T&);  \
  prefix bool ::qv::json::ApartCodec<T>::read(::qv::json::ValueSource<false>&, T&); \
  prefix bool ::qv::json::ApartCodec<T>::read(::qv::json::ContentSource<true>&, T&); \
  prefix bool ::qv::json::ApartCodec<T>::read(::qv::json::ContentSource<false>&, T&);

#define QV_JSON_COMPILED_APART(T)                              \
  template <>                                                  \
  inline constexpr bool ::qv::json::kCompiledApart<T> = true; \
  QV_JSON_APART_INSTANCES(extern template, T)
