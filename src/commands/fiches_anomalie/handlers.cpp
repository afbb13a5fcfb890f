// The anomaly sheet commands as the router calls them.

#include "commands/fiches_anomalie/handlers.hpp"

#include "commands/fiches_anomalie/fiches_anomalie.hpp"
#include "commands/fiches_anomalie/register.hpp"
#include "commands/fiches_anomalie/sheet_files.hpp"
#include "router/bind.hpp"

namespace qv::commands::fiches_anomalie {
namespace {

// The strings after each function follow its parameters after the state, so reordering a signature
// means reordering its row: fa_settings_save takes the project id, recipients and order number, in
// that order. "fa_save" is bound to fa_save_argument, which takes the sheet in the router's
// argument form.
const router::HandlerRow kHandlers[] = {
    router::sync_command<&fa_save_argument, "projectId", "id", "expectedRevision", "fa">("fa_save"),
    router::sync_command<&fa_settings_save, "projectId", "recipients", "orderNumber">("fa_settings_save"),
    router::async_command<&fa_list, "projectId">("fa_list"),
    router::async_command<&fa_export_excel, "projectId", "register">("fa_export_excel"),
    router::sync_command<&fa_import_excel, "projectId", "path">("fa_import_excel"),
    router::async_command<&fa_save_pdf, "id", "pdf", "fileName">("fa_save_pdf"),
    router::sync_command<&fa_mail_draft, "id", "pdf", "fileName", "signer">("fa_mail_draft"),
    router::sync_command<&fa_mail_batch, "projectId", "files", "subject", "body">("fa_mail_batch"),
};

}  // namespace

// The span points into a static array, so it stays valid without being copied.
std::span<const router::HandlerRow> handlers() { return kHandlers; }

}  // namespace qv::commands::fiches_anomalie
