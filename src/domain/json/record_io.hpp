#pragma once
// The named readers and writers of a record type, thin wrappers over the one record facility (qv::json), for
// the record families that name them (VT books, anomaly sheets, missions). QV_RECORD_IO_DECLARE(name, Type)
// declares, in the family's namespace (which defines ReadResult<T> as qv::json::ReadResult<T>):
//   name_from_json(text)          JSON text, whole (only white space may follow); line and column on error
//   name_from_json(bytes)         the same over raw bytes; every string must be valid UTF-8
//   name_from_value(json&&)       a parsed value taken over (texts moved out of it)
//   name_from_value_ref(json&)    a parsed value only borrowed (left unchanged, texts copied)
//   name_from_content(Content&&)  buffered content (members in source order)
//   name_to_json(out, v)          appends the compact text, keys in declared order
//   name_to_json(v)               the same as a new text
//   name_to_value(v)              a parsed value (its keys in ascending byte order)
// QV_RECORD_IO_DEFINE(name, Type) defines them, in the one .cpp of the record: the facility's templates are
// instantiated there once.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "domain/json/json.hpp"

#define QV_RECORD_IO_DECLARE(name, Type)                                            \
  ReadResult<Type> name##_from_json(std::string_view text);                         \
  ReadResult<Type> name##_from_json(std::span<const std::uint8_t> bytes);           \
  ReadResult<Type> name##_from_value(nlohmann::json&& value);                       \
  ReadResult<Type> name##_from_value_ref(const nlohmann::json& value);              \
  ReadResult<Type> name##_from_content(qv::json::Content&& content);                \
  void name##_to_json(std::string& out, const Type& v);                             \
  std::string name##_to_json(const Type& v);                                        \
  nlohmann::json name##_to_value(const Type& v)

#define QV_RECORD_IO_DEFINE(name, Type)                                                        \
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
