/*
 * Compares catalogue records and moves them between JSON text and structs. Reading and writing
 * hand over to the shared JSON layer, which follows each type's `json_record`. Equality is written
 * out for the types that hold free JSON, so that those values go through `json_values_equal`; the
 * defaulted comparisons of the enclosing records then reach these operators.
 */
#include "reference_protocol/catalog.hpp"

#include <algorithm>

namespace qv::reference_protocol {

bool json_values_equal(const JsonValue& a, const JsonValue& b) { return qv::json::values_equal(a, b); }

namespace {

// Both maps iterate in ascending key order, so walking them in step is enough. The size test must
// come first, since `std::equal` is given no end for `b`. With {"a": 1} against {"a": 1.0} the
// result is false.
bool metadata_equal(const Metadata& a, const Metadata& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
           return x.first == y.first && json_values_equal(x.second, y.second);
         });
}

}  // namespace

// A member added to the struct must be added here too, or differences in it go unnoticed.
bool Edition::operator==(const Edition& o) const {
  return id == o.id && label == o.label && revision == o.revision && metadata_equal(metadata, o.metadata) &&
         author == o.author && updated_at == o.updated_at && files == o.files && validations == o.validations;
}

bool Ns1Row::operator==(const Ns1Row& o) const {
  return id == o.id && material_id == o.material_id && source_key == o.source_key && designation == o.designation &&
         ns1 == o.ns1 && marker == o.marker && code == o.code && family == o.family && search_text == o.search_text &&
         json_values_equal(payload, o.payload);
}

// `rows` compares in order, so the same rows in another sequence make the versions unequal.
bool Ns1Version::operator==(const Ns1Version& o) const {
  return id == o.id && edition_id == o.edition_id && file_id == o.file_id && source_sha == o.source_sha &&
         json_values_equal(source_snapshot, o.source_snapshot) && extraction_revision == o.extraction_revision &&
         revision == o.revision && json_values_equal(payload, o.payload) && json_values_equal(policy, o.policy) &&
         author == o.author && created_at == o.created_at && rows == o.rows;
}

ReadResult<Catalog> catalog_from_json(std::string_view text) { return qv::json::from_json<Catalog>(text); }

ReadResult<Catalog> catalog_from_json(std::span<const std::uint8_t> bytes) {
  return qv::json::from_bytes<Catalog>(bytes);
}

ReadResult<Bootstrap> bootstrap_from_json(std::string_view text) { return qv::json::from_json<Bootstrap>(text); }

ReadResult<Prepare> prepare_from_json(std::string_view text) { return qv::json::from_json<Prepare>(text); }

ReadResult<Operation> operation_from_json(std::string_view text) { return qv::json::from_json<Operation>(text); }

std::string catalog_to_json(const Catalog& catalog) {
  std::string out;
  out.reserve(128);
  // Appends to the string; the 128 bytes reserved are a starting capacity, not a limit.
  append_record_json(out, catalog);
  return out;
}

std::string prepare_to_json(const Prepare& prepare) {
  std::string out;
  out.reserve(128);
  append_record_json(out, prepare);
  return out;
}

}  // namespace qv::reference_protocol
