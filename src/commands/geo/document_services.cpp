/*
 * Holds two rows of function pointers, one per service type: each install function passes on
 * whether its row's single pointer is set, and each getter reads the row back by type.
 */
#include "commands/geo/document_services.hpp"

#include "commands/services_row.hpp"

namespace qv::commands::geo {

bool install_document_services(const DocumentServices& row) {
  return install_complete(row, row.document_row != nullptr);
}
const DocumentServices& document_services() { return InstalledRow<DocumentServices>::get(); }

bool install_document_page_services(const DocumentPageServices& row) {
  return install_complete(row, row.page_readings != nullptr);
}
const DocumentPageServices& document_page_services() { return InstalledRow<DocumentPageServices>::get(); }

}  // namespace qv::commands::geo
