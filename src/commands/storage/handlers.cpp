// The storage commands as the router calls them.

#include "commands/storage/handlers.hpp"

#include "commands/storage/storage.hpp"
#include "router/bind.hpp"

namespace qv::commands::storage {
namespace {

const router::HandlerRow kHandlers[] = {
    router::async_command<&storage_clean>("storage_clean"),
    router::async_command<&storage_usage>("storage_usage"),
};

}  // namespace

std::span<const router::HandlerRow> handlers() { return kHandlers; }

}  // namespace qv::commands::storage
