#pragma once
// What the geographic view needs from the project documents, whose family builds on it: a document's stored
// row, to import a version of the input data as a plan's source. The documents' family owns the table and
// hands its reader in at start (commands/all_services.cpp).

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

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

}  // namespace qv::commands::geo
