#pragma once
// What the project documents need from the dossier collection, whose family builds on them: the OCR pages
// read of a document's files go with the document. The collection owns the table and hands its writer in at
// start (commands/all_services.cpp).

#include <string_view>

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"

namespace qv::commands::management {

struct PageServices {
  // Deletes every OCR page of a document; on the caller's connection.
  Status (*delete_document_pages)(database::Connection& conn, std::string_view document_id) = nullptr;
};

bool install_page_services(const PageServices& row);
const PageServices& page_services();

}  // namespace qv::commands::management
