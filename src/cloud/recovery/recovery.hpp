#pragma once
// Crash-recovery drafts of the page's forms: the tickets held in memory, the draft files, and the held-back exit.
//
// A ticket stands for one form of one project and kind, and for the checks made when it was opened; each write
// through it replaces one file "recovery-drafts/<ticket>.json" of the active data folder. Tickets live in
// memory only. While a central profile is open, a close of "main" is held back and the page is told
// ("cloud-recovery-before-exit") to save its drafts, then confirms the exit. The commands live in commands/cloud.
// Lock order: the Store, then the tickets.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "cloud/recovery/draft.hpp"
#include "domain/app_error.hpp"
#include "domain/poisonable.hpp"

namespace qv::cloud {

inline constexpr std::string_view kBeforeExitEvent = "cloud-recovery-before-exit";

struct Ticket {
  std::filesystem::path file;
  std::string project_id;
  std::string digest;  // of the last stored draft; empty at creation
  std::optional<std::string> kind;
  std::uint64_t last_sequence = 0;
};

using Tickets = std::map<std::string, Ticket>;

// The process's tickets, by id.
PoisonableMutex<Tickets>& recovery_tickets();

bool has_json_extension(const std::filesystem::path& p);
// A sealed draft file read back.
Result<Draft> read_draft_file(const std::filesystem::path& file);

// After a close or an exit was held back: marks the exit requested and tells the page. With no central profile
// bound there is nothing to save, so the exit is confirmed and carried out at once.
void request_recovery_before_exit(App& app);

// Removes every ticket and draft file of the project in the drafts of the data folder `data_dir` (the active
// one, found by the caller before it holds the Store), drafts of every kind.
Status purge_project_recovery_drafts(const std::filesystem::path& data_dir, std::string_view project_id);

}  // namespace qv::cloud
