// The battery-test and test-bench commands as the router calls them.

#include "commands/battery/handlers.hpp"

#include "commands/battery/battery.hpp"
#include "commands/battery/bench.hpp"
#include "router/bind.hpp"

namespace qv::commands::battery {
namespace {

// Binds each battery command name to its function in one static table. The quoted keys follow the
// function's parameters after the App handle, in order: battery_live_autosave takes name then
// content. Reordering parameters therefore means reordering keys.
const router::HandlerRow kHandlers[] = {
    router::sync_command<&battery_test_list, "projectId">("battery_test_list"),
    router::sync_command<&battery_test_save, "projectId", "id", "expectedRevision", "doc", "localOnly">(
        "battery_test_save"),
    router::sync_command<&battery_test_delete, "projectId", "id", "expectedRevision">("battery_test_delete"),
    router::async_command<&battery_test_save_file, "projectId", "bytes", "fileNameHint">("battery_test_save_file"),
    router::sync_command<&battery_ports>("battery_ports"),
    router::sync_command<&battery_live_start, "port">("battery_live_start"),
    router::sync_command<&battery_live_stop>("battery_live_stop"),
    router::sync_command<&battery_live_quit>("battery_live_quit"),
    router::sync_command<&battery_live_autosave, "name", "content">("battery_live_autosave"),
};

}  // namespace

// The span points into static storage, so it stays valid until the program ends and nobody has to
// free it.
std::span<const router::HandlerRow> handlers() { return kHandlers; }

}  // namespace qv::commands::battery
