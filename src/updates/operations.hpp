#pragma once
// The update service's three operations on the update host, as the update commands call them: the check, the
// download of a verified package, and the installation. Each answers the journal in the form of "state.json".

#include <string>

#include "domain/app_error.hpp"
#include "updates/journal.hpp"

namespace qv {
struct App;
}

namespace qv::updates {

// The journal as the page reads it: its JSON text in the form of "state.json".
struct JournalReply {
  std::string text;
};

Result<JournalReply> updates_check(App& app);
Result<JournalReply> updates_download(App& app);
// Answers nothing on the way to a restart; an error otherwise.
Status updates_install(App& app, bool confirmed);

}  // namespace qv::updates
