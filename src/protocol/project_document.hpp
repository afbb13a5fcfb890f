#pragma once
// The documents of a project's management dossier as replicated records (kind `project_document`):
// `ProjectDocument` with its `DocumentVersion` list and optional `Person`, the fixed table of document
// classes, and the rules that accept a record or a change to it. Pure functions of their arguments.
//
// A version's `extract` is a free JSON value (objects sorted by key bytes, last repeated key kept).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/json/json.hpp"

namespace qv::protocol {

struct Person {
  std::optional<std::string> account_id;
  std::string name;
  bool operator==(const Person&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Person", field("accountId", &Person::account_id, kDefault), field("name", &Person::name));
  }
};

struct DocumentVersion {
  std::string id;  // not read as a UUID
  qv::json::Uuid source_id;
  std::string hash;
  std::string name;
  std::string kind;
  std::uint64_t size = 0;
  std::string indice;
  std::string date;
  std::string uploaded_by;  // not read as a UUID
  std::string uploaded_by_name;
  std::string uploaded_at;
  std::optional<qv::json::Uuid> text_source_id;
  std::optional<std::string> text_hash;
  nlohmann::json extract;  // null: nothing read by OCR

  bool operator==(const DocumentVersion& o) const {
    return id == o.id && source_id == o.source_id && hash == o.hash && name == o.name && kind == o.kind &&
           size == o.size && indice == o.indice && date == o.date && uploaded_by == o.uploaded_by &&
           uploaded_by_name == o.uploaded_by_name && uploaded_at == o.uploaded_at &&
           text_source_id == o.text_source_id && text_hash == o.text_hash &&
           qv::json::values_equal(extract, o.extract);
  }
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("DocumentVersion", field("id", &DocumentVersion::id),
                  field("sourceId", &DocumentVersion::source_id), field("hash", &DocumentVersion::hash),
                  field("name", &DocumentVersion::name), field("kind", &DocumentVersion::kind),
                  field("size", &DocumentVersion::size), field("indice", &DocumentVersion::indice, kDefault),
                  field("date", &DocumentVersion::date, kDefault),
                  field("uploadedBy", &DocumentVersion::uploaded_by),
                  field("uploadedByName", &DocumentVersion::uploaded_by_name),
                  field("uploadedAt", &DocumentVersion::uploaded_at),
                  field("textSourceId", &DocumentVersion::text_source_id, kDefault | kOmitDefault),
                  field("textHash", &DocumentVersion::text_hash, kDefault | kOmitDefault),
                  field("extract", &DocumentVersion::extract, kDefault | kOmitDefault));
  }
};

struct ProjectDocument {
  std::string section;
  std::string title;
  std::optional<Person> person;
  bool archived = false;
  std::optional<std::string> group;
  std::optional<std::string> centre;
  std::string created_by;
  std::string created_at;
  std::vector<DocumentVersion> versions;
  bool deleted = false;

  bool operator==(const ProjectDocument&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("ProjectDocument", field("section", &ProjectDocument::section),
                  field("title", &ProjectDocument::title), field("person", &ProjectDocument::person, kDefault),
                  field("archived", &ProjectDocument::archived, kDefault),
                  field("group", &ProjectDocument::group, kDefault | kOmitDefault),
                  field("centre", &ProjectDocument::centre, kDefault | kOmitDefault),
                  field("createdBy", &ProjectDocument::created_by),
                  field("createdAt", &ProjectDocument::created_at),
                  field("versions", &ProjectDocument::versions),
                  field("deleted", &ProjectDocument::deleted, kDefault | kOmitDefault));
  }
};

// One class of the fixed table: its code, label and the kind of reading its versions receive.
struct DocumentClass {
  std::string_view code;
  std::string_view label;
  std::string_view kind;  // "document", or a person-bound kind: "habilitation", "outillage", "accueil"
};
extern const std::array<DocumentClass, 23> kDocumentClasses;

// The class of an exact code (no trimming, case counts), or none.
std::optional<DocumentClass> project_document_class_label(std::string_view section);
// The kind word of the class; "document" for a code that is not in the table.
std::string_view project_document_section_label(std::string_view section);

// At most `max_bytes` bytes of UTF-8 and no U+0000.
bool check_text_length(std::string_view text, std::size_t max_bytes);

bool validate_project_document(const ProjectDocument& document);

// Nothing when the change is allowed, else one of the codes below. `stored` is none for a creation;
// `manager` is true when the actor's role on the project is other than agent.
inline constexpr std::string_view kDocumentInvalid = "document_invalid";
inline constexpr std::string_view kDocumentManagerRequired = "document_manager_required";
inline constexpr std::string_view kDocumentInvalidCreation = "document_invalid_creation";
inline constexpr std::string_view kDocumentIdentityImmutable = "document_identity_immutable";
inline constexpr std::string_view kDocumentDeleted = "document_deleted";
inline constexpr std::string_view kDocumentVersionImmutable = "document_version_immutable";
inline constexpr std::string_view kDocumentSignatureForged = "document_signature_forged";
std::optional<std::string_view> authorize_project_document(const ProjectDocument& next,
                                                           const ProjectDocument* stored, std::string_view actor,
                                                           bool manager);

inline constexpr std::string_view kDeletedDocumentTitle = "Document supprimé";
ProjectDocument project_document_tombstone(const ProjectDocument& stored);

// The stored files a version names: (sourceId, hash), then (textSourceId, textHash) when both are present.
std::vector<std::pair<qv::json::Uuid, std::string>> document_version_files(const DocumentVersion& version);

inline constexpr std::size_t kMaxDocumentVersions = 200;
inline constexpr std::uint64_t kMaxDocumentFileBytes = 104'857'600;
inline constexpr std::size_t kMaxExtractBytes = 65'536;

}  // namespace qv::protocol

// Compiled once, in project_document.cpp.
QV_JSON_COMPILED_APART(qv::protocol::ProjectDocument)
