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
// QV_CAHIER_VT_RECORD_IO(prefix, Type) declares, for a record Type, the readers and writers of
// domain/json/record_io.hpp (prefix_from_json, prefix_to_value, …); QV_CAHIER_VT_LIST_IO(prefix, Type) the same
// for a list of records (a JSON array), with prefix_list_ in place of prefix_.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/json/json.hpp"
#include "domain/json/record_io.hpp"

namespace qv::protocol::cahier_vt {

using ReadError = qv::json::ReadError;
template <class T>
using ReadResult = qv::json::ReadResult<T>;

}  // namespace qv::protocol::cahier_vt

#define QV_CAHIER_VT_RECORD_IO(prefix, Type) QV_RECORD_IO_DECLARE(prefix, Type)
#define QV_CAHIER_VT_LIST_IO(prefix, Type) QV_RECORD_IO_DECLARE(prefix##_list, std::vector<Type>)

// The definitions, for the one .cpp of each record.
#define QV_CAHIER_VT_RECORD_IO_DEFINE(prefix, Type) QV_RECORD_IO_DEFINE(prefix, Type)
#define QV_CAHIER_VT_LIST_IO_DEFINE(prefix, Type) QV_RECORD_IO_DEFINE(prefix##_list, std::vector<Type>)
