// The commands that ask the central platform once, as the router calls them.

#include "commands/business/handlers.hpp"

#include "commands/business/business.hpp"
#include "router/bind.hpp"

namespace qv::commands::business {
namespace {

const router::HandlerRow kHandlers[] = {
    router::async_command<&push_register, "platform", "token">("push_register"),
    router::async_command<&push_start>("push_start"),
    router::async_command<&delete_project, "id", "revision", "confirmation">("delete_project"),
    router::async_command<&mission_purge, "id">("mission_purge"),
    router::async_command<&project_knowledge_remote, "projectId", "action", "query", "versionId", "planId",
                          "expectedSha">("project_knowledge_remote"),
};

}  // namespace

std::span<const router::HandlerRow> handlers() { return kHandlers; }

}  // namespace qv::commands::business
