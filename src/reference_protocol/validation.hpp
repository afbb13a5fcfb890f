#pragma once
// Validation of a read catalogue: protocol and library, restore marker, NS1 library, dates, size limits,
// purges, categories, search descriptors, documents, relations and withdrawals, in that order; the
// first failing rule answers its fixed message.

#include <cstdint>
#include <map>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "reference_protocol/catalog.hpp"
#include "reference_protocol/verdict.hpp"

namespace qv::reference_protocol {

// ---- Shared checks ----

// 1 to 128 bytes, each an ASCII letter, digit, "_" or "-".
bool is_identifier(std::string_view text);
// At most `max_bytes` UTF-8 bytes, no control character (U+0000-U+001F but the line feed, U+007F-U+009F):
// else "Texte invalide".
Check check_text(std::string_view text, std::size_t max_bytes);
// An identifier and a non-blank display name of at most 200 bytes: "Identité éditoriale invalide" or
// "Texte invalide".
Check check_author(const Author& author);

// The working state of one validation; it holds views into the catalogue under validation.
struct ValidationState {
  std::unordered_set<std::string_view> register_ids;  // categories, documents, editions, files, validations, relations
  std::unordered_set<std::string_view> category_ids;
  std::unordered_set<std::string_view> document_ids;
  std::unordered_map<std::string_view, std::string_view> edition_owners;
  std::unordered_map<std::string_view, const File*> files;
  struct Object {
    std::uint64_t size;
    std::uint32_t pages;
  };
  std::map<std::string_view, Object> objects;
};

// "Identifiant invalide ou dupliqué" when the text is no identifier or is already in the register.
Check claim_identifier(std::unordered_set<std::string_view>& register_ids, std::string_view text);

// ---- Phases ----

Check validate_catalog(const Catalog& catalog);

Check validate_ns1_library(const Catalog& catalog);
Check validate_purges(const Catalog& catalog);
Check validate_categories(const Catalog& catalog, ValidationState& state);
Check validate_documents(const Catalog& catalog, ValidationState& state);
Check validate_relations(const Catalog& catalog, ValidationState& state);
Check validate_withdrawals(const Catalog& catalog, ValidationState& state);

}  // namespace qv::reference_protocol
