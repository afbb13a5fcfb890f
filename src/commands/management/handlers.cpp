// The document-management commands that this build answers.

#include "commands/management/handlers.hpp"

#include "commands/management/management.hpp"
#include "commands/management/ocr_version.hpp"
#include "router/bind.hpp"

namespace qv::commands::management {
namespace {

// Each row ties a function to its command name and to the names of its arguments. The list, the
// download and the OCR are registered as asynchronous commands, the other five as synchronous
// ones.
const router::HandlerRow kHandlers[] = {
    router::async_command<&management_list, "projectId">("management_list"),
    router::sync_command<&management_save, "id", "expectedRevision", "document">("management_save"),
    router::sync_command<&management_delete, "id", "expectedRevision">("management_delete"),
    router::sync_command<&management_import, "projectId", "sectionCode", "documentId", "title", "person", "group",
                         "centre", "indice", "date", "path">("management_import"),
    router::sync_command<&management_file, "projectId", "hash">("management_file"),
    router::async_command<&management_download, "projectId", "hash", "fileName">("management_download"),
    router::sync_command<&management_search, "projectId", "query">("management_search"),
    router::async_command<&management_ocr, "id", "versionId">("management_ocr"),
};

}  // namespace

// The span views kHandlers, which lives as long as the program, so a caller may keep it. Its
// length comes from the array: a row added there needs no change here.
std::span<const router::HandlerRow> handlers() { return kHandlers; }

}  // namespace qv::commands::management
