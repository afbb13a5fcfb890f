#include "cloud/recovery/recovery.hpp"

#include <filesystem>
#include <system_error>

#include "app/app_state.hpp"
#include "app/exit_flags.hpp"
#include "cloud/cloud_state.hpp"
#include "cloud/errors.hpp"
#include "cloud/sealed_object.hpp"
#include "database/sealed/sealed_blob.hpp"

namespace qv::cloud {
namespace fs = std::filesystem;

PoisonableMutex<Tickets>& recovery_tickets() {
  static PoisonableMutex<Tickets> tickets;
  return tickets;
}

bool has_json_extension(const fs::path& p) { return p.extension() == ".json"; }

Result<Draft> read_draft_file(const fs::path& file) {
  auto content = TRY(database::read_sealed_object(file, kDraftReadLimit));
  return read_draft(content);
}

void request_recovery_before_exit(App& app) {
  mark_exit_requested();
  // Drafts belong to a bound central profile: with none bound there is nothing to save, so the exit is
  // confirmed at once instead of waiting for a page that has nothing to flush.
  bool bound = false;
  if (auto* guard = (app.state ? app.state->process : process_state()).guard()) {
    auto read = guard->read();
    bound = !read || (*read)->profile_dir.has_value();  // a poisoned lock keeps the exit held
  }
  if (!bound && app.end) {
    confirm_exit();
    app.end();
    return;
  }
  app.emit(kBeforeExitEvent, "null");
}

Status purge_project_recovery_drafts(const fs::path& data_dir, std::string_view project_id) {
  const fs::path folder = data_dir / kRecoveryDraftsDir;
  auto tickets = recovery_tickets().lock();
  if (!tickets) return fail(cloud_error_from_poison());
  std::erase_if(**tickets, [&](const auto& entry) {
    return entry.second.project_id == project_id && entry.second.file.parent_path() == folder;
  });
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return {};
  fs::directory_iterator i(folder, ec);
  if (ec) return fail(cloud_error_from_io(ec));
  for (fs::directory_iterator end; i != end; i.increment(ec)) {
    if (ec) return fail(cloud_error_from_io(ec));
    const fs::path file = i->path();
    if (!has_json_extension(file)) continue;
    Draft draft = TRY(read_draft_file(file));
    if (draft.project_id != project_id) continue;
    std::error_code removed;
    if (!fs::remove(file, removed) && removed) return fail(cloud_error_from_io(removed));
  }
  if (ec) return fail(cloud_error_from_io(ec));
  return {};
}

}  // namespace qv::cloud
