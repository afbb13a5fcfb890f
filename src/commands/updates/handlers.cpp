// The update commands as the router calls them.

#include "commands/updates/handlers.hpp"

#include "commands/updates/commands.hpp"
#include "router/bind.hpp"
#include "updates/operations.hpp"

namespace qv::commands::updates {
namespace {

using ::qv::updates::JournalReply;
using ::qv::updates::updates_check;
using ::qv::updates::updates_download;
using ::qv::updates::updates_install;

// The journal goes to the page as the text of "state.json".
router::Outcome journal_reply(Result<JournalReply> r) {
  if (!r) return std::unexpected(router::Failure{std::move(r).error()});
  return router::Reply(std::move(r->text));
}

router::Outcome status(App& app) { return journal_reply(updates_status(app)); }
router::Outcome defer(App& app) { return journal_reply(updates_defer(app)); }
router::Outcome check(App& app) { return journal_reply(updates_check(app)); }
router::Outcome download(App& app) { return journal_reply(updates_download(app)); }
router::Outcome install(App& app, bool confirmed) { return router::reply(updates_install(app, confirmed)); }

router::Outcome preferences(App& app, router::Value value) {
  // A value that is no Preferences record is the bridge's argument error, as for any record argument.
  auto read = ::qv::updates::read_preferences(value.json->dump());
  if (!read) {
    return std::unexpected(
        router::Failure{"invalid args `preferences` for command `updates_preferences`: " + read.error()});
  }
  return journal_reply(updates_preferences(app, *value.json));
}

const router::HandlerRow kHandlers[] = {
    router::sync_command<&defer>("updates_defer"),
    router::sync_command<&preferences, "preferences">("updates_preferences"),
    router::sync_command<&updates_profile_ready, "seen">("updates_profile_ready"),
    router::sync_command<&status>("updates_status"),
    router::async_command<&check>("updates_check"),
    router::async_command<&download>("updates_download"),
    router::async_command<&install, "confirmed">("updates_install"),
};

}  // namespace

std::span<const router::HandlerRow> handlers() { return kHandlers; }

}  // namespace qv::commands::updates
