#pragma once
// The reference catalogue that the documentary server signs, its records and their JSON forms.
//
// Reading (catalog_from_json, bootstrap_from_json and the record readers): the object form with its keys
// in any order or the array form in declared order; unknown, repeated and missing keys, null outside the
// optional members and integers with a fraction, an exponent, the wrong sign or beyond their width all
// fail the whole reading. Free JSON values (edition metadata, NS1 payloads, policies, snapshots) are held
// parsed with object members in ascending byte order of their keys.
//
// Writing (catalog_to_json and the record writers): compact, keys in declared order, every key written (an
// absent optional value as null) except `purges` of a catalogue when empty and `ns1` when absent. Dates are
// held as the text read and written back unchanged. The same record always gives the same bytes.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/json/json.hpp"

namespace qv::reference_protocol {

// Free JSON value: integers that fit as unsigned or (negative) signed 64-bit, other numbers as doubles.
using JsonValue = nlohmann::json;
// Edition metadata: held by ascending name.
using Metadata = std::map<std::string, JsonValue>;

// Equality of free JSON values: same kind at every level, so 1 and 1.0 differ; member order never matters.
bool json_values_equal(const JsonValue& a, const JsonValue& b);

struct Author {
  std::string id;
  std::string display_name;
  bool operator==(const Author&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Author", field("id", &Author::id), field("displayName", &Author::display_name));
  }
};

struct File {
  std::string id;
  std::string sha256;
  std::uint64_t size = 0;
  std::uint32_t pages = 0;
  std::string original_name;
  std::string kind;  // "document" or "rectificatif"
  bool operator==(const File&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("File", field("id", &File::id), field("sha256", &File::sha256), field("size", &File::size),
                  field("pages", &File::pages), field("originalName", &File::original_name),
                  field("kind", &File::kind));
  }
};

struct Validation {
  std::string id;
  std::int64_t edition_revision = 0;
  std::int64_t document_revision = 0;
  std::string decision;  // "approved", "rejected" or "pending_review"
  std::string scope;
  Author actor;
  std::string created_at;
  bool operator==(const Validation&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Validation", field("id", &Validation::id), field("editionRevision", &Validation::edition_revision),
                  field("documentRevision", &Validation::document_revision),
                  field("decision", &Validation::decision), field("scope", &Validation::scope),
                  field("actor", &Validation::actor), field("createdAt", &Validation::created_at));
  }
};

struct Edition {
  std::string id;
  std::string label;
  std::int64_t revision = 0;
  Metadata metadata;
  Author author;
  std::string updated_at;
  std::vector<File> files;
  std::vector<Validation> validations;
  bool operator==(const Edition& o) const;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Edition", field("id", &Edition::id), field("label", &Edition::label),
                  field("revision", &Edition::revision), field("metadata", &Edition::metadata),
                  field("author", &Edition::author), field("updatedAt", &Edition::updated_at),
                  field("files", &Edition::files), field("validations", &Edition::validations));
  }
};

struct Document {
  std::string id;
  std::string number;
  std::string title;
  std::vector<std::string> aliases;
  std::int64_t revision = 0;
  Author author;
  std::string updated_at;
  std::vector<std::string> category_ids;
  std::vector<Edition> editions;
  bool operator==(const Document&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Document", field("id", &Document::id), field("number", &Document::number),
                  field("title", &Document::title), field("aliases", &Document::aliases),
                  field("revision", &Document::revision), field("author", &Document::author),
                  field("updatedAt", &Document::updated_at), field("categoryIds", &Document::category_ids),
                  field("editions", &Document::editions));
  }
};

struct Category {
  std::string id;
  std::optional<std::string> parent_id;
  std::string name;
  std::string kind;  // "domain", "family", "subfamily" or "tag"
  bool operator==(const Category&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Category", field("id", &Category::id), field("parentId", &Category::parent_id),
                  field("name", &Category::name), field("kind", &Category::kind));
  }
};

struct Relation {
  std::string id;
  std::string source_id;
  std::string target_id;
  std::optional<std::string> edition_id;
  std::optional<std::string> target_edition_id;
  std::string kind;  // "associated", "completes", "amends", "replaces" or "repeals"
  std::string provenance;
  std::string qualification;
  std::string paragraph;
  Author author;
  std::string created_at;
  bool operator==(const Relation&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Relation", field("id", &Relation::id), field("sourceId", &Relation::source_id),
                  field("targetId", &Relation::target_id), field("editionId", &Relation::edition_id),
                  field("targetEditionId", &Relation::target_edition_id), field("kind", &Relation::kind),
                  field("provenance", &Relation::provenance), field("qualification", &Relation::qualification),
                  field("paragraph", &Relation::paragraph), field("author", &Relation::author),
                  field("createdAt", &Relation::created_at));
  }
};

struct Withdrawal {
  std::string document_id;
  std::string reason;
  std::string withdrawn_at;
  bool operator==(const Withdrawal&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Withdrawal", field("documentId", &Withdrawal::document_id), field("reason", &Withdrawal::reason),
                  field("withdrawnAt", &Withdrawal::withdrawn_at));
  }
};

struct PurgedFile {
  std::string id;
  std::string sha256;
  bool operator==(const PurgedFile&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("PurgedFile", field("id", &PurgedFile::id), field("sha256", &PurgedFile::sha256));
  }
};

struct Purge {
  std::string document_id;
  std::vector<PurgedFile> files;
  std::string deleted_at;
  bool operator==(const Purge&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Purge", field("documentId", &Purge::document_id), field("files", &Purge::files),
                  field("deletedAt", &Purge::deleted_at));
  }
};

struct Ns1Row {
  std::string id;
  std::optional<std::string> material_id;
  std::string source_key;
  std::string designation;
  std::string ns1;
  std::string marker;
  std::string code;
  std::string family;
  std::string search_text;
  JsonValue payload;
  bool operator==(const Ns1Row& o) const;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Ns1Row", field("id", &Ns1Row::id), field("materialId", &Ns1Row::material_id),
                  field("sourceKey", &Ns1Row::source_key), field("designation", &Ns1Row::designation),
                  field("ns1", &Ns1Row::ns1), field("marker", &Ns1Row::marker), field("code", &Ns1Row::code),
                  field("family", &Ns1Row::family), field("searchText", &Ns1Row::search_text),
                  field("payload", &Ns1Row::payload));
  }
};

struct Ns1Version {
  std::string id;
  std::string edition_id;
  std::string file_id;
  std::string source_sha;
  JsonValue source_snapshot;
  std::int64_t extraction_revision = 0;
  std::int64_t revision = 0;
  JsonValue payload;
  JsonValue policy;
  Author author;
  std::string created_at;
  std::vector<Ns1Row> rows;
  bool operator==(const Ns1Version& o) const;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Ns1Version", field("id", &Ns1Version::id), field("editionId", &Ns1Version::edition_id),
                  field("fileId", &Ns1Version::file_id), field("sourceSha", &Ns1Version::source_sha),
                  field("sourceSnapshot", &Ns1Version::source_snapshot),
                  field("extractionRevision", &Ns1Version::extraction_revision),
                  field("revision", &Ns1Version::revision), field("payload", &Ns1Version::payload),
                  field("policy", &Ns1Version::policy), field("author", &Ns1Version::author),
                  field("createdAt", &Ns1Version::created_at), field("rows", &Ns1Version::rows));
  }
};

struct Ns1Library {
  std::optional<std::string> active_version;
  std::vector<Ns1Version> versions;
  bool operator==(const Ns1Library&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Ns1Library", field("activeVersion", &Ns1Library::active_version),
                  field("versions", &Ns1Library::versions));
  }
};

inline constexpr std::string_view kLibraryId = "com.quentrovia.studio.references";

struct Catalog {
  std::uint32_t schema_version = 0;
  std::string library_id;
  std::uint64_t library_version = 0;
  std::string published_at;
  std::string expires_at;
  std::vector<Document> documents;
  std::vector<Category> categories;
  std::vector<Relation> relations;
  std::vector<Withdrawal> withdrawals;
  std::vector<Purge> purges;
  std::optional<std::uint64_t> restores_version;
  std::optional<Ns1Library> ns1;
  bool operator==(const Catalog&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Catalog", field("schemaVersion", &Catalog::schema_version),
                  field("libraryId", &Catalog::library_id), field("libraryVersion", &Catalog::library_version),
                  field("publishedAt", &Catalog::published_at), field("expiresAt", &Catalog::expires_at),
                  field("documents", &Catalog::documents), field("categories", &Catalog::categories),
                  field("relations", &Catalog::relations), field("withdrawals", &Catalog::withdrawals),
                  field("purges", &Catalog::purges, kDefault | kOmitDefault),
                  field("restoresVersion", &Catalog::restores_version),
                  field("ns1", &Catalog::ns1, kDefault | kOmitDefault));
  }
};

// The payload of a server that holds no library yet; accepted only as 1 / 0 / no documents.
struct Bootstrap {
  std::uint32_t schema_version = 0;
  std::uint64_t library_version = 0;
  std::vector<JsonValue> documents;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Bootstrap", field("schemaVersion", &Bootstrap::schema_version),
                  field("libraryVersion", &Bootstrap::library_version), field("documents", &Bootstrap::documents));
  }
};

// A publication draft: the catalogue to publish and the version it starts from (its libraryVersion - 1).
struct Prepare {
  std::string operation_id;
  std::uint64_t base_version = 0;
  Catalog catalog;
  bool operator==(const Prepare&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Prepare", field("operationId", &Prepare::operation_id),
                  field("baseVersion", &Prepare::base_version), field("catalog", &Prepare::catalog));
  }
};

// The documentary server's answer about a publication; only the state "committed" is acted on.
struct Operation {
  std::string operation_id;
  std::string state;
  std::optional<std::uint64_t> version;
  std::vector<std::string> missing;  // digests of the objects the server asks for
  bool operator==(const Operation&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Operation", field("operationId", &Operation::operation_id), field("state", &Operation::state),
                  field("version", &Operation::version), field("missing", &Operation::missing));
  }
};

using ReadError = qv::json::ReadError;
template <class T>
using ReadResult = qv::json::ReadResult<T>;

// Whole texts holding one value; only white space may follow. The reader's own error is never shown:
// callers answer "Schéma JSON invalide".
ReadResult<Catalog> catalog_from_json(std::string_view text);
ReadResult<Catalog> catalog_from_json(std::span<const std::uint8_t> bytes);
ReadResult<Bootstrap> bootstrap_from_json(std::string_view text);
ReadResult<Prepare> prepare_from_json(std::string_view text);
ReadResult<Operation> operation_from_json(std::string_view text);

// Appends the record's compact text (the canonical form).
template <class T>
void append_record_json(std::string& out, const T& record) {
  qv::json::append_json(out, record);
}
std::string catalog_to_json(const Catalog& catalog);
std::string prepare_to_json(const Prepare& prepare);

}  // namespace qv::reference_protocol
