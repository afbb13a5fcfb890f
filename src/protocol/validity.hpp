#pragma once
// Content checks of replicated payloads, applied before a change is queued (and, for the record tree of a
// project, before a received project is stored). Pure functions: true or false, no message.

#include <compare>
#include <optional>
#include <string_view>

#include "domain/time.hpp"
#include "protocol/payload.hpp"
#include "protocol/project.hpp"

namespace qv::protocol {

// True when the payload may be queued. Kinds whose record type this build does not hold yet have no
// check to pass and answer false, so that nothing unchecked leaves for the platform.
bool payload_is_valid(const Payload& payload);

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
