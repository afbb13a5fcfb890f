#include "commands/geo/document_services.hpp"

#include "commands/services_row.hpp"

namespace qv::commands::geo {

bool install_document_services(const DocumentServices& row) {
  if (!row.document_row) return false;
  InstalledRow<DocumentServices>::install(row);
  return true;
}

const DocumentServices& document_services() { return InstalledRow<DocumentServices>::get(); }

}  // namespace qv::commands::geo
