#pragma once
// Battery-discharge tests as replicated payloads (kind `battery_test`): the record {doc, deleted} and the
// shape checks of the few document members the core relies on. Pure functions of their arguments.
//
// The document is a free JSON value (objects held sorted by key bytes), written back compact in that order.

#include <cstddef>

#include <nlohmann/json.hpp>

#include "domain/json/json.hpp"

namespace qv::protocol {

inline constexpr std::size_t kMaxBatteryTestDocBytes = 16'777'216;
inline constexpr std::size_t kMaxBatteryRecordings = 10;
inline constexpr std::size_t kMaxRecordingPoints = 50'000;
inline constexpr std::size_t kMaxAuthorMemberBytes = 500;

struct BatteryTest {
  nlohmann::json doc;  // null in a deletion
  bool deleted = false;
  bool operator==(const BatteryTest& o) const { return deleted == o.deleted && qv::json::values_equal(doc, o.doc); }
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("BatteryTest", field("doc", &BatteryTest::doc), field("deleted", &BatteryTest::deleted, kDefault));
  }
};

// The points of every bench recording: objects whose "points" is an array of at most 50,000 points, each
// an array of exactly four finite numbers. `entries` is the "enregistrements" array (anything else fails).
bool battery_recordings_are_valid(const nlohmann::json& entries);

// The whole rule: a deletion carries a null document; otherwise the document is an object of at most
// 16 MiB compact, with its date, its four author and time members, an optional logo key and at most ten
// valid recordings.
bool battery_test_is_valid(const BatteryTest& test);

}  // namespace qv::protocol

// Compiled once, in battery_test.cpp.
QV_JSON_COMPILED_APART(qv::protocol::BatteryTest)
