/*
 * Installs and hands out the PageServices row, judging it complete when its delete_document_pages
 * pointer is set.
 */
#include "commands/management/page_services.hpp"

#include "commands/services_row.hpp"

namespace qv::commands::management {

bool install_page_services(const PageServices& row) {
  return install_complete(row, row.delete_document_pages != nullptr);
}
const PageServices& page_services() { return InstalledRow<PageServices>::get(); }

}  // namespace qv::commands::management
