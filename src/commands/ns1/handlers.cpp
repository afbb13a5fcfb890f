// The NS1 commands as the router calls them.

#include "commands/ns1/handlers.hpp"

#include "commands/ns1/commands.hpp"
#include "router/bind.hpp"

namespace qv::commands::ns1 {
namespace {

// Ties each command name to its function and to the argument keys passed to it: change and read
// are bound as synchronous commands, export and the symbols request as asynchronous ones.
const router::HandlerRow kHandlers[] = {
    router::sync_command<&ns1_change, "action", "data">("ns1_change"),
    router::sync_command<&ns1_read, "action", "data">("ns1_read"),
    router::async_command<&ns1_export, "id", "draft", "archive">("ns1_export"),
    router::async_command<&ns1_symbols_request, "change", "cached">("ns1_symbols_request"),
};

}  // namespace

// The span views a static table, so callers may keep it.
std::span<const router::HandlerRow> handlers() { return kHandlers; }

}  // namespace qv::commands::ns1
