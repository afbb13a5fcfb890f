/*
 * Walks a tree that is already in memory by moving one pointer, cur_, from node to node. A reader
 * peeks at the kind, then calls the matching read or begins a container; next_key and next_element
 * point cur_ at the next child and step the top frame of stack_ past it, so the reads themselves
 * advance nothing. depth_ drops by one for an open container and is given back by end_container.
 * The first failure is kept in TreeErrors.
 */
#pragma once
// Reading parsed values (nlohmann::json, borrowed or owned) and buffered content with the same cursor
// interface as TextSource, so that one record reader serves every source. Errors carry no position.

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/json/content.hpp"
#include "domain/json/error.hpp"

namespace qv::json {

namespace detail {

std::string describe(const nlohmann::json& v);
std::string describe(const Content& c);
// Depth of a value (1 for a scalar), counted without recursion up to `limit`.
std::size_t value_depth(const nlohmann::json& v, std::size_t limit);
// Only containers count here: a scalar gives 0, [] gives 1 and [[]] gives 2. Past the limit the
// walk ends at once and answers limit + 1.
std::size_t content_depth(const Content& c, std::size_t limit);
void content_to_value(Content&& c, nlohmann::json& out);
void content_to_value(const Content& c, nlohmann::json& out);
bool value_to_content(const nlohmann::json& v, Content& out, int depth);
bool value_to_content(nlohmann::json&& v, Content& out, int depth);

// The error state shared by the tree sources.
class TreeErrors {
 public:
  // Keeps the first message and drops later ones, so that an outer reader failing in turn does not
  // hide the cause. The result is false so that a caller can return it directly.
  bool fail(std::string message) {
    if (!failed_) {
      failed_ = true;
      message_ = std::move(message);
    }
    return false;
  }
  bool failed() const { return failed_; }
  ReadError error() const { return ReadError{message_, 0, 0}; }

 private:
  bool failed_ = false;
  std::string message_;
};

}  // namespace detail

// Owned: strings and generic values are moved out of the value (which is used up); otherwise copied.
template <bool Owned>
class ValueSource : public detail::TreeErrors {
 public:
  static constexpr bool kPositions = false;
  using Json = std::conditional_t<Owned, nlohmann::json, const nlohmann::json>;

  explicit ValueSource(Json& root, int depth = kDepthBudget) : cur_(&root), depth_(depth) {}

  Kind peek() const {
    switch (cur_->type()) {
      case nlohmann::json::value_t::null: return Kind::kNull;
      case nlohmann::json::value_t::boolean: return Kind::kBool;
      case nlohmann::json::value_t::number_integer:
      case nlohmann::json::value_t::number_unsigned:
      case nlohmann::json::value_t::number_float: return Kind::kNumber;
      case nlohmann::json::value_t::string: return Kind::kString;
      case nlohmann::json::value_t::array: return Kind::kArray;
      case nlohmann::json::value_t::object: return Kind::kObject;
      default: return Kind::kInvalid;
    }
  }

  bool fail_type(std::string_view expected) {
    if (cur_->is_number_float() && !std::isfinite(cur_->template get<double>())) return fail(std::string(msg::kNumberOutOfRange));
    return fail(msg::invalid_type(detail::describe(*cur_), expected));
  }
  bool fail_here(std::string message) { return fail(std::move(message)); }
  bool fail_custom(std::string message) { return fail(std::move(message)); }

  bool read_null() { return true; }
  bool read_bool(bool& out) {
    out = cur_->template get<bool>();
    return true;
  }
  bool read_number(Number& out) {
    switch (cur_->type()) {
      case nlohmann::json::value_t::number_unsigned: out = Number::unsigned_(cur_->template get<std::uint64_t>()); return true;
      case nlohmann::json::value_t::number_integer: {
        auto i = cur_->template get<std::int64_t>();
        // A 5 stored as a signed integer comes out as unsigned and -5 stays signed, so the number
        // type follows the value and not how the tree stored it.
        out = i >= 0 ? Number::unsigned_(static_cast<std::uint64_t>(i)) : Number::signed_(i);
        return true;
      }
      default: {
        double f = cur_->template get<double>();
        if (!std::isfinite(f)) return fail(std::string(msg::kNumberOutOfRange));
        out = Number::float_(f);
        return true;
      }
    }
  }
  bool read_string(std::string& out) {
    // Owned, the string is gone from the tree after this, so a value can be read only once.
    if constexpr (Owned) out = std::move(cur_->template get_ref<std::string&>());
    else out = cur_->template get_ref<const std::string&>();
    return true;
  }
  bool read_string_view(std::string_view& out) {
    // Nothing is moved here, even when Owned: the view points into the tree and lasts while that
    // string stays unchanged.
    out = cur_->template get_ref<const std::string&>();
    return true;
  }

  bool begin_object() {
    // A budget of 3 lets two containers nest: it goes to 2, then 1, and a third brings it to 0 and
    // is refused. A refused begin pushes no frame, so end_container must not follow it.
    if (--depth_ == 0) return fail(std::string(msg::kRecursionLimit));
    auto& obj = cur_->template get_ref<Obj&>();
    stack_.push_back(Frame{cur_, obj.begin(), 0, obj.size()});
    return true;
  }
  // Keys come in the map's own order, not that of a text. The view points at the key inside the
  // map, which reading the value leaves alone.
  int next_key(std::string_view& key, bool&) {
    Frame& f = stack_.back();
    auto& obj = f.node->template get_ref<Obj&>();
    if (f.it == obj.end()) return 0;
    key = f.it->first;
    cur_ = &f.it->second;
    ++f.it;
    return 1;
  }
  bool colon() { return true; }
  bool begin_array() {
    if (--depth_ == 0) return fail(std::string(msg::kRecursionLimit));
    stack_.push_back(Frame{cur_, {}, 0, cur_->size()});
    return true;
  }
  int next_element(bool&) {
    Frame& f = stack_.back();
    if (f.index == f.size) return 0;
    cur_ = &f.node->template get_ref<Arr&>()[f.index++];
    return 1;
  }
  // Call it once for each begin that succeeded, also after a failure inside (ok is false), to keep
  // stack_ and depth_ in step. cur_ stays on the last child visited.
  bool end_container(bool ok, bool object) {
    Frame f = stack_.back();
    stack_.pop_back();
    ++depth_;
    // With 3 elements and 2 read, index 2 is below 3 and the array is refused. Objects must stay
    // out of this test: their frames step the iterator, and index remains 0.
    if (ok && !object && f.index < f.size) return fail(msg::invalid_length(f.size, "fewer elements in array"));
    return ok;
  }
  // The frame is already past this value, so nothing is left to do; its contents are not examined.
  bool skip_value() { return true; }
  bool buffer(Content& out) {
    // The depth comes first, since the conversion recurses. A value may nest depth_ - 1 levels, as
    // many as begin_object and begin_array would admit. Both checks run before the move, so a
    // refused value is still whole, and they cover the cases where value_to_content answers false,
    // so its result is not read.
    if (detail::value_depth(*cur_, static_cast<std::size_t>(depth_)) >= static_cast<std::size_t>(depth_))
      return fail(std::string(msg::kRecursionLimit));
    if (!check_finite(*cur_)) return fail(std::string(msg::kNumberOutOfRange));
    if constexpr (Owned) detail::value_to_content(std::move(*cur_), out, depth_);
    else detail::value_to_content(*cur_, out, depth_);
    return true;
  }
  bool read_any(nlohmann::json& out) {
    if (detail::value_depth(*cur_, static_cast<std::size_t>(depth_)) >= static_cast<std::size_t>(depth_))
      return fail(std::string(msg::kRecursionLimit));
    if (!check_finite(*cur_)) return fail(std::string(msg::kNumberOutOfRange));
    if constexpr (Owned) out = std::move(*cur_);
    else out = *cur_;
    return true;
  }
  bool finish() { return !failed(); }

 private:
  using Obj = std::conditional_t<Owned, nlohmann::json::object_t, const nlohmann::json::object_t>;
  using Arr = std::conditional_t<Owned, nlohmann::json::array_t, const nlohmann::json::array_t>;
  using It = std::conditional_t<Owned, nlohmann::json::object_t::iterator, nlohmann::json::object_t::const_iterator>;
  struct Frame {
    Json* node;
    It it;
    std::size_t index;
    std::size_t size;
  };
  // Defined below the class because the call to value_is_finite does not depend on Owned: that
  // name must be declared before the body is parsed.
  static bool check_finite(const nlohmann::json& v);

  Json* cur_;
  int depth_;
  std::vector<Frame> stack_;
};

bool value_is_finite(const nlohmann::json& v);

template <bool Owned>
bool ValueSource<Owned>::check_finite(const nlohmann::json& v) {
  return value_is_finite(v);
}

// Owned: strings are moved out of the content (which is used up); otherwise copied.
template <bool Owned>
class ContentSource : public detail::TreeErrors {
 public:
  static constexpr bool kPositions = false;
  using Node = std::conditional_t<Owned, Content, const Content>;

  explicit ContentSource(Node& root, int depth = kDepthBudget) : cur_(&root), depth_(depth) {}

  Kind peek() const {
    switch (cur_->type) {
      case Content::Type::kNull: return Kind::kNull;
      case Content::Type::kBool: return Kind::kBool;
      case Content::Type::kNumber: return Kind::kNumber;
      case Content::Type::kString: return Kind::kString;
      case Content::Type::kArray: return Kind::kArray;
      case Content::Type::kObject: return Kind::kObject;
    }
    return Kind::kInvalid;
  }
  bool fail_type(std::string_view expected) { return fail(msg::invalid_type(detail::describe(*cur_), expected)); }
  bool fail_here(std::string message) { return fail(std::move(message)); }
  bool fail_custom(std::string message) { return fail(std::move(message)); }

  bool read_null() { return true; }
  // A content field is read without a type check, so a read that does not match what peek answered
  // gives whatever that field holds.
  bool read_bool(bool& out) {
    out = cur_->boolean;
    return true;
  }
  bool read_number(Number& out) {
    out = cur_->number;
    return true;
  }
  bool read_string(std::string& out) {
    if constexpr (Owned) out = std::move(cur_->string);
    else out = cur_->string;
    return true;
  }
  bool read_string_view(std::string_view& out) {
    out = cur_->string;
    return true;
  }
  bool begin_object() {
    if (--depth_ == 0) return fail(std::string(msg::kRecursionLimit));
    stack_.push_back(Frame{cur_, 0, cur_->members.size()});
    return true;
  }
  // Members come by position, so a key held twice is given twice, where the map behind a
  // ValueSource holds it once.
  int next_key(std::string_view& key, bool&) {
    Frame& f = stack_.back();
    if (f.index == f.size) return 0;
    auto& m = f.node->members[f.index++];
    key = m.key;
    cur_ = &m.value;
    return 1;
  }
  bool colon() { return true; }
  bool begin_array() {
    if (--depth_ == 0) return fail(std::string(msg::kRecursionLimit));
    stack_.push_back(Frame{cur_, 0, cur_->items.size()});
    return true;
  }
  int next_element(bool&) {
    Frame& f = stack_.back();
    if (f.index == f.size) return 0;
    cur_ = &f.node->items[f.index++];
    return 1;
  }
  bool end_container(bool ok, bool object) {
    Frame f = stack_.back();
    stack_.pop_back();
    ++depth_;
    if (ok && !object && f.index < f.size) {
      // With 3 items and 1 read, the message gets the length 3 and "1 element in sequence".
      return fail(msg::invalid_length(
          f.size, std::to_string(f.index) + (f.index == 1 ? " element in sequence" : " elements in sequence")));
    }
    return ok;
  }
  bool skip_value() { return true; }
  bool buffer(Content& out) {
    if (detail::content_depth(*cur_, static_cast<std::size_t>(depth_)) >= static_cast<std::size_t>(depth_))
      return fail(std::string(msg::kRecursionLimit));
    if constexpr (Owned) out = std::move(*cur_);
    else out = *cur_;
    return true;
  }
  bool read_any(nlohmann::json& out) {
    if (detail::content_depth(*cur_, static_cast<std::size_t>(depth_)) >= static_cast<std::size_t>(depth_))
      return fail(std::string(msg::kRecursionLimit));
    // A repeated key keeps its last value here: members a: 1 and a: 2 give an object with a: 2.
    if constexpr (Owned) detail::content_to_value(std::move(*cur_), out);
    else detail::content_to_value(*cur_, out);
    return true;
  }
  bool finish() { return !failed(); }

 private:
  struct Frame {
    Node* node;
    std::size_t index;
    std::size_t size;
  };
  Node* cur_;
  int depth_;
  std::vector<Frame> stack_;
};

}  // namespace qv::json
