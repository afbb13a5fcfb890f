#pragma once
// A batch of PDFs held on the workstation, listed in a local catalogue file, brought into the local library
// in one all-or-nothing step.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/session.hpp"
#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "domain/json/json.hpp"

namespace qv::commands::references {

inline constexpr std::size_t kCatalogFileLimit = 2'097'152;
inline constexpr std::uint64_t kCatalogBatchLimit = 262'144'000;

// One PDF of the catalogue with its document's and edition's metadata.
struct CatalogEntry {
  std::string number, title, version, version_date, kind, category;
  std::uint32_t pages = 0;
  std::string sha256, path, notes;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Entry", field("number", &CatalogEntry::number), field("title", &CatalogEntry::title),
                  field("version", &CatalogEntry::version), field("versionDate", &CatalogEntry::version_date),
                  field("kind", &CatalogEntry::kind), field("category", &CatalogEntry::category),
                  field("pages", &CatalogEntry::pages), field("sha256", &CatalogEntry::sha256),
                  field("path", &CatalogEntry::path), field("notes", &CatalogEntry::notes));
  }
};

struct Catalog {
  std::uint32_t schema_version = 0;
  std::vector<CatalogEntry> documents;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Catalog", field("schemaVersion", &Catalog::schema_version),
                  field("documents", &Catalog::documents));
  }
};

struct ImportCounts {
  std::int64_t imported = 0;
  std::int64_t existing = 0;
};

// The import with the Store held and the library right checked by the caller.
Result<ImportCounts> import_local_catalog(database::Connection& conn, const std::filesystem::path& objects,
                                          const SessionUser& session, std::string_view catalog_path,
                                          ProcessState& process = process_state());
// Documents, editions and tag categories for every local file row that no edition links yet.
Status install_local_catalog_entries(database::Connection& conn);

Result<nlohmann::json> import_reference_catalog(App& app, std::string_view path);

}  // namespace qv::commands::references
