#pragma once
// The named readers and writers of the VT book records, all thin wrappers over the one record facility
// (qv::json): every source reads with the same rules and the same messages; they differ only where JSON
// text and parsed values must (positions, repeated keys, the wording of an array that is too long).
//
// Every reader takes the object form and the array form alike, so one reader per source serves both.
// The readers bound nothing: no length, count or list size. A record given as a command argument is
// bounded by the router's request cap, a stored or received one by the size of the text that holds it;
// the book and sheet validations judge the contents afterwards.
//
// QV_CAHIER_VT_RECORD_IO(prefix, Type) declares, for a record Type:
//   prefix_from_json(text)          JSON text, whole (only white space may follow); line and column on error
//   prefix_from_json(bytes)         the same over raw bytes; every string must be valid UTF-8
//   prefix_from_value(json&&)       a parsed value taken over (texts moved out of it)
//   prefix_from_value_ref(json&)    a parsed value only borrowed (left unchanged, texts copied)
//   prefix_from_content(Content&&)  buffered content (the data of an enclosure held before its tag)
//   prefix_to_json(out, v)          appends the compact text, keys in declared order
//   prefix_to_json(v)               the same as a new text
//   prefix_to_value(v)              a parsed value (its keys in ascending byte order)
// QV_CAHIER_VT_LIST_IO(prefix, Type) declares the same for a list of records (a JSON array), with
// prefix_list_ in place of prefix_.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/json/json.hpp"

namespace qv::protocol::cahier_vt {

using ReadError = qv::json::ReadError;
template <class T>
using ReadResult = qv::json::ReadResult<T>;

}  // namespace qv::protocol::cahier_vt

#define QV_CAHIER_VT_IO_DECLARE(name, Type)                                         \
  ReadResult<Type> name##_from_json(std::string_view text);                         \
  ReadResult<Type> name##_from_json(std::span<const std::uint8_t> bytes);           \
  ReadResult<Type> name##_from_value(nlohmann::json&& value);                       \
  ReadResult<Type> name##_from_value_ref(const nlohmann::json& value);              \
  ReadResult<Type> name##_from_content(qv::json::Content&& content);                \
  void name##_to_json(std::string& out, const Type& v);                             \
  std::string name##_to_json(const Type& v);                                        \
  nlohmann::json name##_to_value(const Type& v)

#define QV_CAHIER_VT_RECORD_IO(prefix, Type) QV_CAHIER_VT_IO_DECLARE(prefix, Type)
#define QV_CAHIER_VT_LIST_IO(prefix, Type) QV_CAHIER_VT_IO_DECLARE(prefix##_list, std::vector<Type>)

// The definitions, for the one .cpp of each record: the facility's templates are instantiated there once.
#define QV_CAHIER_VT_IO_DEFINE(name, Type)                                                     \
  ReadResult<Type> name##_from_json(std::string_view text) { return qv::json::from_json<Type>(text); } \
  ReadResult<Type> name##_from_json(std::span<const std::uint8_t> bytes) {                     \
    return qv::json::from_bytes<Type>(bytes);                                                  \
  }                                                                                            \
  ReadResult<Type> name##_from_value(nlohmann::json&& value) {                                 \
    return qv::json::from_value<Type>(std::move(value));                                       \
  }                                                                                            \
  ReadResult<Type> name##_from_value_ref(const nlohmann::json& value) {                        \
    return qv::json::from_value_ref<Type>(value);                                              \
  }                                                                                            \
  ReadResult<Type> name##_from_content(qv::json::Content&& content) {                          \
    return qv::json::from_content<Type>(std::move(content));                                   \
  }                                                                                            \
  void name##_to_json(std::string& out, const Type& v) { qv::json::append_json(out, v); }      \
  std::string name##_to_json(const Type& v) { return qv::json::to_json(v); }                   \
  nlohmann::json name##_to_value(const Type& v) { return qv::json::to_value(v); }

#define QV_CAHIER_VT_RECORD_IO_DEFINE(prefix, Type) QV_CAHIER_VT_IO_DEFINE(prefix, Type)
#define QV_CAHIER_VT_LIST_IO_DEFINE(prefix, Type) QV_CAHIER_VT_IO_DEFINE(prefix##_list, std::vector<Type>)
