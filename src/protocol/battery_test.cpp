/*
 * Checks the shape of battery-test records without changing them. battery_test_is_valid settles
 * deletions and the document's own members, then hands the recordings to
 * battery_recordings_are_valid, which tests each point with is_point. The first broken rule ends
 * the check with false, and the caller is not told which one it was.
 */
#include "protocol/battery_test.hpp"

#include "domain/json/compile_apart.hpp"

#include <cmath>
#include <string_view>

#include "domain/json/member.hpp"
#include "domain/time.hpp"
#include "protocol/maintenance.hpp"

namespace qv::protocol {
namespace {

using ::qv::json::member;

bool is_point(const nlohmann::json& point) {
  if (!point.is_array() || point.size() != 4) return false;
  for (const auto& n : point) {
    // The type is tested first because get<double> throws on a value such as a string.
    if (!n.is_number() || !std::isfinite(n.get<double>())) return false;
  }
  return true;
}

}  // namespace

// An empty array passes, and so does a recording with an empty "points" array; a missing "points"
// member fails.
bool battery_recordings_are_valid(const nlohmann::json& entries) {
  if (!entries.is_array()) return false;
  for (const auto& entry : entries) {
    if (!entry.is_object()) return false;
    const nlohmann::json* points = member(entry, "points");
    if (!points || !points->is_array() || points->size() > kMaxRecordingPoints) return false;
    for (const auto& point : *points) {
      if (!is_point(point)) return false;
    }
  }
  return true;
}

bool battery_test_is_valid(const BatteryTest& test) {
  if (test.deleted) return test.doc.is_null();
  const nlohmann::json& doc = test.doc;
  if (!doc.is_object()) return false;
  if (qv::json::to_text(doc).size() > kMaxBatteryTestDocBytes) return false;
  const nlohmann::json* date = member(doc, "date");
  if (!date || !date->is_string() || !time::is_calendar_date(date->get_ref<const std::string&>())) return false;
  for (std::string_view key : {"createdBy", "createdAt", "updatedBy", "updatedAt"}) {
    const nlohmann::json* v = member(doc, key);
    if (!v || !v->is_string()) return false;
    // The length is in bytes, not characters: "é" in UTF-8 counts as two.
    const std::size_t n = v->get_ref<const std::string&>().size();
    if (n == 0 || n > kMaxAuthorMemberBytes) return false;
  }
  // An absent member and a null one both pass as no logo.
  if (const nlohmann::json* logo = member(doc, "logoHash"); logo && !logo->is_null()) {
    if (!logo->is_string() || !is_logo_hash(logo->get_ref<const std::string&>())) return false;
  }
  const nlohmann::json* recordings = member(doc, "enregistrements");
  if (!recordings || !recordings->is_array() || recordings->size() > kMaxBatteryRecordings) return false;
  return battery_recordings_are_valid(*recordings);
}

}  // namespace qv::protocol

QV_JSON_COMPILE_APART(qv::protocol::BatteryTest)
