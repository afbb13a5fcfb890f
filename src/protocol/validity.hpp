#pragma once
// Content checks shared by the replicated kinds' own checks (each kind's check is in its row, in the family's
// kinds.cpp), and the record tree of a project, checked again before a received project is stored. Pure
// functions: true or false, no message.

#include <compare>
#include <optional>
#include <string_view>
#include <type_traits>

#include "domain/time.hpp"
#include "protocol/payload.hpp"
#include "protocol/project.hpp"

namespace qv::protocol {

// A kind's payload check made of its record's check: false for a payload of another kind. `Check` answers
// true when the record may leave, or (a validation that names what is wrong) nothing when it may.
template <class Record, auto Check>
bool record_payload_is_valid(const Payload& payload) {
  const Record* record = payload.get_if<Record>();
  if (!record) return false;
  if constexpr (std::is_same_v<decltype(Check(*record)), bool>) {
    return Check(*record);
  } else {
    return !Check(*record);
  }
}

// The record tree of a project: at most 1,000 records, unique ids, a non-blank "name" field, parents
// (and the equipment of an intervention) named only among earlier records of the right kind.
bool validate_project_records(const Project& project);

// General limits of a text map: at most 2,048 entries, keys 1 to 128 bytes, values at most 16,000 bytes,
// no NUL anywhere.
bool text_map_is_valid(const TextMap& map);

// Limits of a detail or attribute map: at most 40 entries, keys 1 to 64 bytes, values at most 4,000
// bytes, no NUL; "startDate", "endDate", "date", "installedAt" dates when not empty; start not after end.
bool dated_fields_are_valid(const TextMap& map);


}  // namespace qv::protocol
