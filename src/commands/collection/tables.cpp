// The OCR pages read of the project's documents.

#include "commands/collection/tables.hpp"

namespace qv::commands::collection {
namespace {

constexpr database::Sql kPagePurge[] = {
    "DELETE FROM document_ocr_pages WHERE project_id=?1",
};

}  // namespace

database::ProjectTables project_tables() { return {.purge = kPagePurge}; }

}  // namespace qv::commands::collection
