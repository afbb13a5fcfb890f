// The account commands of the central mode that this build answers.

#include "commands/cloud/handlers.hpp"

#include "router/bind.hpp"

namespace qv::cloud_commands {
namespace {

// No sign-in is ever waiting to resume in this build: nothing to do.
Status cloud_login_resume(App&) { return {}; }

const router::HandlerRow kHandlers[] = {
    router::sync_command<&cloud_login_resume>("cloud_login_resume"),
};

}  // namespace

std::span<const router::HandlerRow> handlers() { return kHandlers; }

}  // namespace qv::cloud_commands
