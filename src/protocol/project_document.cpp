/*
 * Holds the table of document classes and the rules a project document meets before it is stored.
 * validate_project_document finds the class of the section, then applies either the live or the
 * deleted rules; authorize_project_document starts from that result and compares the document with
 * the stored one. Versions are append-only: stored ones keep their place and fixed members, and
 * new ones must carry the actor's name. Deletion replaces the document by a tombstone that keeps
 * its identity.
 */
#include "protocol/project_document.hpp"

#include "domain/json/compile_apart.hpp"

#include <cmath>
#include <cstring>

#include "domain/text.hpp"
#include "domain/time.hpp"

namespace qv::protocol {

// Sections are matched to the first column byte for byte, so "105" alone is unknown. The third
// column decides whether a person is required, and the "200." prefix whether a group is. The array
// size must follow the number of rows, as missing rows would leave blank entries at the end.
const std::array<DocumentClass, 23> kDocumentClasses = {{
    {"101", "Offre", "document"},
    {"102", "Lancement (MOEtx)", "document"},
    {"103", "Réunions de pilotage", "document"},
    {"104", "Reporting affaires", "document"},
    {"105.00", "Habilitations", "habilitation"},
    {"105.01", "Outillage", "outillage"},
    {"105.02", "NOG", "document"},
    {"105.03", "NOS", "document"},
    {"105.04", "PAQ", "document"},
    {"105.05", "Accueil sécurité", "accueil"},
    {"106.00", "PGC - CSF - ISF", "document"},
    {"106.01", "PPSPS", "document"},
    {"106.02", "SECUFER - particularités locales", "document"},
    {"106.03", "ISF", "document"},
    {"106.04", "Briefing sécurité", "document"},
    {"107", "Risques", "document"},
    {"108", "Planning", "document"},
    {"109", "Médiathèque", "document"},
    {"110", "DSQ", "document"},
    {"111", "BDR", "document"},
    {"200.PT", "PT", "document"},
    {"200.DEX", "DEX", "document"},
    {"200.PVI", "PVI", "document"},
}};

namespace {

bool is_group_family(std::string_view section) { return section.starts_with("200."); }

bool is_person_bound(std::string_view kind) {
  return kind == "habilitation" || kind == "outillage" || kind == "accueil";
}

// Upper-case digits are refused, so a hash has one spelling and can be compared as plain text.
bool is_sha256_hex(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// 1 to 64 bytes without NUL: the form of `group` and `centre`.
bool is_place(const std::optional<std::string>& text) { return text && !text->empty() && check_text_length(*text, 64); }

// A centre is optional, but needs a group and one of two sections: "200.PT" takes a group and no
// centre.
bool centre_allowed(const ProjectDocument& d) {
  if (!d.centre) return true;
  return is_place(d.centre) && d.group && (d.section == "200.DEX" || d.section == "200.PVI");
}

// A value that the compact writer can write: no non-finite number anywhere.
bool writable(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::number_float: return std::isfinite(v.get<double>());
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::object:
      // Iterating an object visits its values, so a non-finite number is found at any depth.
      for (const auto& item : v)
        if (!writable(item)) return false;
      return true;
    case nlohmann::json::value_t::binary:
    case nlohmann::json::value_t::discarded: return false;
    default: return true;
  }
}

bool version_is_valid(const DocumentVersion& v) {
  if (v.id.empty() || !check_text_length(v.id, 64)) return false;
  if (!is_sha256_hex(v.hash)) return false;
  if (v.kind != "pdf" && v.kind != "png" && v.kind != "jpg" && v.kind != "jpeg") return false;
  if (v.size < 1 || v.size > kMaxDocumentFileBytes) return false;
  if (!text::is_non_blank(v.name) || !check_text_length(v.name, 255)) return false;
  // With both separators refused, the name cannot hold a directory part.
  if (v.name.find('/') != std::string::npos || v.name.find('\\') != std::string::npos) return false;
  if (!check_text_length(v.indice, 40)) return false;
  // An empty date means none was given; anything else must be a calendar date.
  if (!v.date.empty() && !time::is_calendar_date(v.date)) return false;
  if (!check_text_length(v.uploaded_by, 100) || !check_text_length(v.uploaded_by_name, 300) ||
      !check_text_length(v.uploaded_at, 64)) {
    return false;
  }
  // The text file's identifier and hash go together: both or neither.
  if (v.text_source_id.has_value() != v.text_hash.has_value()) return false;
  if (v.text_hash && !is_sha256_hex(*v.text_hash)) return false;
  // A null extract stands for none. Otherwise it must be an object, and writable() is checked
  // before the text is built to measure its size in bytes.
  if (!v.extract.is_null()) {
    if (!v.extract.is_object() || !writable(v.extract)) return false;
    if (qv::json::to_text(v.extract).size() > kMaxExtractBytes) return false;
  }
  return true;
}

bool live_is_valid(const ProjectDocument& d, const DocumentClass& cls) {
  if (d.versions.empty() || d.versions.size() > kMaxDocumentVersions) return false;
  const bool family = is_group_family(d.section);
  // The group is required in the "200." sections and refused in the others.
  if (d.group.has_value() != family) return false;
  if (d.group && !is_place(d.group)) return false;
  if (!centre_allowed(d)) return false;
  // Only the "200." sections require a non-blank indice on each version; elsewhere it may be
  // empty.
  if (family) {
    for (const auto& v : d.versions)
      if (!text::is_non_blank(v.indice)) return false;
  }
  if (!text::is_non_blank(d.title) || !check_text_length(d.title, 300)) return false;
  if (!check_text_length(d.created_by, 100) || !check_text_length(d.created_at, 64)) return false;
  // Other classes may name a person too, and the checks below then apply just the same.
  if (is_person_bound(cls.kind) && !d.person) return false;
  if (d.person) {
    if (!text::is_non_blank(d.person->name) || !check_text_length(d.person->name, 200)) return false;
    if (d.person->account_id && !check_text_length(*d.person->account_id, 100)) return false;
  }
  for (std::size_t i = 0; i < d.versions.size(); ++i) {
    if (!version_is_valid(d.versions[i])) return false;
    // Each version is compared with those before it, so an identifier used twice is refused. The
    // version limit checked at the top bounds this pairwise search.
    for (std::size_t j = 0; j < i; ++j)
      if (d.versions[j].id == d.versions[i].id) return false;
  }
  return true;
}

// A deleted document holds no versions, person or archive mark, and its title is the fixed one.
// Unlike the live rules, these check a group's form without tying its presence to the section.
bool deleted_is_valid(const ProjectDocument& d) {
  if (!d.versions.empty() || d.person || d.archived) return false;
  if (d.title != kDeletedDocumentTitle) return false;
  if (d.group && !is_place(d.group)) return false;
  if (!centre_allowed(d)) return false;
  return check_text_length(d.created_by, 100) && check_text_length(d.created_at, 64);
}

// The members of a version that never change once it is stored.
bool same_fixed_members(const DocumentVersion& a, const DocumentVersion& b) {
  // Left out, and so open to change on a stored version: indice, date, text_source_id, text_hash
  // and extract.
  return a.id == b.id && a.source_id == b.source_id && a.hash == b.hash && a.name == b.name && a.kind == b.kind &&
         a.size == b.size && a.uploaded_by == b.uploaded_by && a.uploaded_by_name == b.uploaded_by_name &&
         a.uploaded_at == b.uploaded_at;
}

}  // namespace

// Returns the whole table entry, or none for an unknown section.
std::optional<DocumentClass> project_document_class_label(std::string_view section) {
  for (const auto& c : kDocumentClasses)
    if (c.code == section) return c;
  return std::nullopt;
}

// Returns the entry's kind. An unknown section also gives "document", so the result does not tell
// whether the section exists.
std::string_view project_document_section_label(std::string_view section) {
  auto c = project_document_class_label(section);
  return c ? c->kind : std::string_view("document");
}

// The limit counts bytes, not characters: an "é" in UTF-8 takes two. Empty text passes, so callers
// that need content test for it separately.
bool check_text_length(std::string_view text, std::size_t max_bytes) {
  return text.size() <= max_bytes && std::memchr(text.data(), '\0', text.size()) == nullptr;
}

bool validate_project_document(const ProjectDocument& document) {
  auto cls = project_document_class_label(document.section);
  if (!cls) return false;
  return document.deleted ? deleted_is_valid(document) : live_is_valid(document, *cls);
}

std::optional<std::string_view> authorize_project_document(const ProjectDocument& next,
                                                           const ProjectDocument* stored, std::string_view actor,
                                                           bool manager) {
  if (!validate_project_document(next)) return kDocumentInvalid;
  if (!manager) return kDocumentManagerRequired;
  if (!stored) {
    // A creation must be live, unarchived and signed by the actor, both as creator and as uploader
    // of each version.
    if (next.deleted || next.created_by != actor || next.archived) return kDocumentInvalidCreation;
    for (const auto& v : next.versions)
      if (v.uploaded_by != actor) return kDocumentInvalidCreation;
    return std::nullopt;
  }
  // Compared before the deletion cases, so a tombstone too must carry these five members
  // unchanged.
  if (next.section != stored->section || next.group != stored->group || next.centre != stored->centre ||
      next.created_by != stored->created_by || next.created_at != stored->created_at) {
    return kDocumentIdentityImmutable;
  }
  // Deletion is final: even an identical tombstone is refused here.
  if (stored->deleted) return kDocumentDeleted;
  // Must come before the version checks: a valid deleted document has no versions and would fail
  // the count below.
  if (next.deleted) return std::nullopt;
  const std::size_t kept = stored->versions.size();
  if (next.versions.size() < kept) return kDocumentVersionImmutable;
  // Versions are matched by position. With A and B stored, A, B, C passes if the actor uploaded C,
  // while B, A or A alone is refused.
  for (std::size_t i = 0; i < kept; ++i)
    if (!same_fixed_members(next.versions[i], stored->versions[i])) return kDocumentVersionImmutable;
  for (std::size_t i = kept; i < next.versions.size(); ++i)
    if (next.versions[i].uploaded_by != actor) return kDocumentSignatureForged;
  return std::nullopt;
}

// Copies the five members that authorize_project_document holds immutable and sets the title that
// deleted_is_valid expects. Versions and person are not carried over.
ProjectDocument project_document_tombstone(const ProjectDocument& stored) {
  ProjectDocument t;
  t.section = stored.section;
  t.group = stored.group;
  t.centre = stored.centre;
  t.created_by = stored.created_by;
  t.created_at = stored.created_at;
  t.title = std::string(kDeletedDocumentTitle);
  t.deleted = true;
  return t;
}

// Gives one identifier and hash pair for the main file, followed by a second for the text file
// when the version has one.
std::vector<std::pair<qv::json::Uuid, std::string>> document_version_files(const DocumentVersion& version) {
  std::vector<std::pair<qv::json::Uuid, std::string>> files;
  files.emplace_back(version.source_id, version.hash);
  if (version.text_source_id && version.text_hash) files.emplace_back(*version.text_source_id, *version.text_hash);
  return files;
}

}  // namespace qv::protocol

QV_JSON_COMPILE_APART(qv::protocol::ProjectDocument)
