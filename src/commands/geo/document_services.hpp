#pragma once
// What the geographic view needs from the project documents, whose family builds on it: a document's stored
// row, to import a version of the input data as a plan's source. The documents' family owns the table and
// hands its reader in at start (commands/all_services.cpp).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"

namespace qv::commands::geo {

struct DocumentServices {
  // The document's project and payload, none without a row.
  Result<std::optional<std::tuple<std::string, std::string>>> (*document_row)(database::Connection& conn,
                                                                              std::string_view id) = nullptr;
};

bool install_document_services(const DocumentServices& row);
const DocumentServices& document_services();

// What it needs from the dossier collection, which keeps the OCR pages read of a document's files.
struct DocumentPageServices {
  // The page readings of one file of a project's document, by page, the greatest engine first (page, engine,
  // payload); on the caller's connection.
  Result<std::vector<std::tuple<std::int64_t, std::string, std::string>>> (*page_readings)(
      database::Connection& conn, std::string_view project_id, std::string_view document_id,
      std::string_view source_hash) = nullptr;
};

bool install_document_page_services(const DocumentPageServices& row);
const DocumentPageServices& document_page_services();

}  // namespace qv::commands::geo
