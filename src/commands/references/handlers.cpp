// The reference library commands as the router calls them.

#include "commands/references/handlers.hpp"

#include "commands/references/catalog_import.hpp"
#include "commands/references/change.hpp"
#include "commands/references/inspect_pdf.hpp"
#include "commands/references/library.hpp"
#include "commands/references/remote.hpp"
#include "commands/references/remote_publication.hpp"
#include "commands/references/remote_publish.hpp"
#include "commands/references/remote_search.hpp"
#include "commands/references/remote_sync.hpp"
#include "commands/references/remote_pdf.hpp"
#include "knowledge/records_json.hpp"
#include "router/bind.hpp"

namespace qv::references {
namespace {

// Each row ties a command name to its function and to the names of the arguments, listed in the
// order of the function's parameters after the leading AppState or App. The names are plain
// strings, so swapping "edition" and "path" of attach_reference_pdf, both text, would still fit
// the types but cross the values. inspect_reference_pdf_of, which reads a whole file from disk, is
// registered as async, while get_reference and list_references, which only query the database, are
// sync.
const router::HandlerRow kHandlers[] = {
    router::sync_command<&reference_library>("reference_library"),
    router::sync_command<&get_reference, "id", "remote">("get_reference"),
    router::sync_command<&list_references, "query">("list_references"),
    router::async_command<&inspect_reference_pdf_of, "path">("inspect_reference_pdf"),
    router::async_command<&read_reference_pdf, "id">("read_reference_pdf"),
    router::async_command<&open_reference, "id">("open_reference"),
    router::async_command<&attach_reference_pdf, "edition", "revision", "path", "reuse">("attach_reference_pdf"),
    router::async_command<&backup_reference_library, "destination">("backup_reference_library"),
    router::sync_command<&change_reference, "change">("change_reference"),
    router::async_command<&import_reference_catalog, "path">("import_reference_catalog"),
    router::sync_command<&reference_remote_cancel>("reference_remote_cancel"),
    router::async_command<&reference_remote_credentials, "right", "value">("reference_remote_credentials"),
    router::async_command<&reference_remote_cleanup>("reference_remote_cleanup"),
    router::async_command<&reference_remote_sync>("reference_remote_sync"),
    router::async_command<&ns1_catalogue_sync>("ns1_catalogue_sync"),
    router::async_command<&ns1_remote_check>("ns1_remote_check"),
    router::async_command<&reference_remote_prepare, "documentIds">("reference_remote_prepare"),
    router::sync_command<&reference_remote_review, "operationId">("reference_remote_review"),
    router::async_command<&reference_remote_submit, "operationId">("reference_remote_submit"),
    router::async_command<&reference_remote_publish, "operationId">("reference_remote_publish"),
    router::sync_command<&reference_remote_status>("reference_remote_status"),
    router::async_command<&reference_search_text, "query", "discussion">("reference_search_text"),
    router::sync_command<&reference_search_blocks, "fileId">("reference_search_blocks"),
    router::async_command<&reference_cache_pdf, "id">("reference_cache_pdf"),
};

}  // namespace

// The span refers to the table without copying it, which is sound because the array has static
// storage and outlives every caller. Its length comes from the array type, so a row added above is
// included with no count to update. The table itself stays private to this translation unit, and
// this function is the way to reach it from elsewhere.
std::span<const router::HandlerRow> handlers() { return kHandlers; }

}  // namespace qv::references
