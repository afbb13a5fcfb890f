/*
 * Saves the state of an update at each step and reads it back at the next start. The journal_mark
 * functions pass a small edit to change_journal; apply_journal runs it on a copy under the lock,
 * serializes the copy, has write_journal replace the file, and then updates memory. The saved copy
 * is returned, so updates_install can announce exactly what was stored without taking the lock
 * again. After a restart, phase_left sorts the last saved phase word into what the start-up has to
 * mend.
 */
#include "updates/journal.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "app/app.hpp"
#include "domain/clock.hpp"
#include "domain/file_cause.hpp"
#include "domain/helpers.hpp"
#include "domain/json/json.hpp"
#include "domain/text.hpp"
#include "domain/time.hpp"
#include "platform/files.hpp"
#include "platform/posix_file.hpp"
#include "updates/updates.hpp"

namespace qv::updates {

// The return type is deduced, so both json_record definitions must stay above the first code here
// that reads or writes these types.
constexpr auto Preferences::json_record() {
  using namespace qv::json;
  return record("Preferences", UnknownKeys::kIgnore, field("automaticCheck", &Preferences::automatic_check),
                field("automaticDownload", &Preferences::automatic_download),
                field("installWhenIdle", &Preferences::install_when_idle),
                field("intervalMinutes", &Preferences::interval_minutes));
}

constexpr auto Journal::json_record() {
  using namespace qv::json;
  // These strings are the file format. Renaming a required key makes existing journals unreadable,
  // and a key that is ignored on reading is gone after the next write, since the struct has no
  // place for it.
  return record("Journal", UnknownKeys::kIgnore, field("schemaVersion", &Journal::schema_version),
                field("installationId", &Journal::installation_id),
                field("runningVersion", &Journal::running_version),
                field("previousVersion", &Journal::previous_version),
                field("targetVersion", &Journal::target_version), field("phase", &Journal::phase),
                field("notes", &Journal::notes), field("downloaded", &Journal::downloaded),
                field("total", &Journal::total), field("lastCheck", &Journal::last_check),
                field("message", &Journal::message), field("backup", &Journal::backup),
                field("preferences", &Journal::preferences), field("notified", &Journal::notified),
                field("deferredUntil", &Journal::deferred_until), field("seen", &Journal::seen),
                field("startupValidated", &Journal::startup_validated));
}

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kReleaseNotes =
    "Quentrovia Studio 1.0.3\n\n"
    "- Application de bureau pour Linux : fenêtre, mode serve pour navigateur et mode ipc pour les scripts.\n"
    "- Interface embarquée dans le programme, sans accès à Internet.\n"
    "- Mises à jour signées, vérifiées et précédées d’une sauvegarde locale de vos données.";

constexpr std::string_view kVerifiedMessage =
    "Signature et version vérifiées. Installation après sauvegarde et confirmation.";

std::string now_rfc3339() { return time::format_rfc3339(system_clock().wall()); }

// Whether the file holds exactly `text`: read up to one byte more than it, so a longer file differs too.
bool file_holds(const fs::path& target, std::string_view text) {
  const auto held = platform::read_own_file(target, text.size());
  // When the read yields nothing, the answer is false, so apply_journal writes the file.
  return held && std::string_view(reinterpret_cast<const char*>(held->data()), held->size()) == text;
}

}  // namespace

std::string lossy_text(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t pos = 0; pos < raw.size();) {
    if (auto d = text::decode_utf8_at(raw, pos)) {
      out.append(raw.substr(pos, d->length));
      pos += d->length;
    } else {
      // One replacement per undecodable byte, then a new try at the next byte, so valid text after
      // the damage is kept: "a", 0xFF, "b" becomes five bytes, with U+FFFD in the middle.
      out += "\xEF\xBF\xBD";
      ++pos;
    }
  }
  return out;
}

// The cast is unchecked: app.updates must be null or point to a Service. Null passes through for
// the caller to test.
Service* service_of(App& app) { return static_cast<Service*>(app.updates); }

// Refuses only a missing service. A disabled one is still returned, and apply_journal is what
// refuses its changes.
Result<Service*> updates_of(App& app) {
  Service* service = service_of(app);
  if (!service) return fail(invalid(kUnavailableMessage));
  return service;
}

PhaseLeft phase_left(std::string_view phase) {
  const auto read = update_phase(phase);
  // The phase is stored as free text and read_journal accepts whatever word it holds. An unknown
  // one such as "paused" counts as settled, so nothing is mended for it.
  if (!read) return PhaseLeft::kSettled;
  switch (*read) {
    case UpdatePhase::kChecking:
    case UpdatePhase::kDownloading:
    case UpdatePhase::kVerifying:
    // "ready" counts as interrupted because updates_install takes the verified package from the
    // service's memory, which a new process starts without.
    case UpdatePhase::kReady:
    case UpdatePhase::kBackingUp:
      return PhaseLeft::kInterrupted;
    // From "installing" on, the executable may already have been replaced, so these two phases are
    // kept apart from a plain interruption.
    case UpdatePhase::kInstalling:
    case UpdatePhase::kRestarting:
      return PhaseLeft::kUnconfirmedInstallation;
    case UpdatePhase::kIdle:
    case UpdatePhase::kAvailable:
    case UpdatePhase::kUpToDate:
    case UpdatePhase::kStartupValidated:
    case UpdatePhase::kRecoverableError:
      return PhaseLeft::kSettled;
  }
  return PhaseLeft::kSettled;
}

std::string_view release_notes() { return kReleaseNotes; }

// The fields not set here keep the defaults of the struct: phase "idle", automatic check every 60
// minutes, no target version.
Journal fresh_journal(std::string_view running_version) {
  Journal j;
  j.installation_id = new_id();
  j.running_version = std::string(running_version);
  j.notes = std::string(kReleaseNotes);
  return j;
}

std::expected<Journal, std::string> read_journal(std::string_view text) {
  auto r = json::from_json<Journal>(text);
  if (!r) return std::unexpected(r.error().message);
  return std::move(*r);
}

std::expected<Preferences, std::string> read_preferences(std::string_view text) {
  auto r = json::from_json<Preferences>(text);
  if (!r) return std::unexpected(r.error().message);
  return std::move(*r);
}

// The same text goes to the file and to the status event. Equal journals must give equal bytes,
// otherwise settle_journal would rewrite the file at each start.
std::string serialize_journal(const Journal& journal) {
  std::string out;
  out.reserve(128);
  json::append_json(out, journal);
  return out;
}

std::string serialize_preferences(const Preferences& preferences) { return json::to_json(preferences); }

Status write_journal(const fs::path& target, std::span<const std::uint8_t> bytes) {
  const fs::path folder = target.parent_path();
  // Refuses a target without a folder ("state.json" alone) or without a file name ("/data/"),
  // before anything is created on disk.
  if (folder.empty() || target.filename().empty() || target == target.root_path()) {
    return fail(invalid("Journal de mise à jour invalide"));
  }
  // A full disk or a data folder that cannot be written is said after the text.
  const auto refused = [&](std::string_view text, int failed) {
    // The cause is empty when the error number is not one it words; the text then stands alone,
    // without a trailing ". ".
    const std::string cause = file_cause_text(failed, target, FileFolder::Data);
    return invalid(cause.empty() ? std::string(text) : std::string(text) + ". " + cause);
  };
  if (auto ec = platform::make_folders(folder)) return fail(refused("Journal de mise à jour inaccessible", ec.value()));
  platform::TemporaryFile temporary;
  // The temporary file is created in the target's own folder, because a rename is atomic only
  // within one file system. Here and below, errno is read right after the failing call, before
  // another call can change it.
  if (!temporary.create(folder)) return fail(refused("Journal de mise à jour inaccessible", errno));
  // The rename answers once the folder's own entry is on the disk: without it, a power cut just after the
  // write can bring back the previous journal although the change was reported done.
  if (!temporary.write_and_flush(bytes) || !temporary.rename_onto(target)) {
    return fail(refused("Journal de mise à jour non enregistré", errno));
  }
  return {};
}

std::string journal_message_of(const AppError& error) {
  // The journal is sent to the page, so the specific message of a non-Validation error does not
  // reach it.
  if (error.kind() == ErrorKind::Validation) return error.message();
  return std::string(error.generic_text());
}

namespace {

// The journal changed in memory and on disk together; `always` false leaves a file that already holds the text
// as it is (a start with nothing to record writes nothing).
Result<Journal> apply_journal(Service& updates, const std::function<void(Journal&)>& change, bool always) {
  if (updates.disabled) return fail(invalid(kDisabledMessage));
  // The lock is held through the disk write, so two changes cannot overwrite each other and
  // readers wait for the flush. The change function runs under it and must do no more than edit
  // the copy.
  auto lock = updates.state.lock();
  if (!lock) return fail(invalid(kUnavailableMessage));
  Journal copy = **lock;
  change(copy);
  const std::string text = serialize_journal(copy);
  const fs::path target = updates.dir / kJournalFile;
  if (always || !file_holds(target, text)) {
    // A failed write returns from here, before memory is touched.
    TRY(write_journal(target, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
  }
  **lock = copy;
  return copy;
}

}  // namespace

Result<Journal> change_journal(Service& updates, const std::function<void(Journal&)>& change) {
  return apply_journal(updates, change, true);
}

Result<Journal> settle_journal(Service& updates, const std::function<void(Journal&)>& change) {
  return apply_journal(updates, change, false);
}

// Does not test `disabled`, so the journal can still be read when changes to it are refused. The
// result is a copy and does not follow later changes.
Result<Journal> current_journal(Service& updates, std::string_view poisoned_message) {
  auto lock = updates.state.lock();
  if (!lock) return fail(invalid(poisoned_message));
  return **lock;
}

// Clears the message of an earlier attempt but leaves the target version, so a known offer
// survives the check.
Result<Journal> journal_mark_checking(Service& updates) {
  return change_journal(updates, [](Journal& j) {
    j.phase = "checking";
    j.message.reset();
  });
}

Result<Journal> journal_mark_available(Service& updates, std::string_view version, const std::optional<std::string>& notes,
                                       std::optional<std::uint64_t> size) {
  return change_journal(updates, [&](Journal& j) {
    j.phase = "available";
    j.target_version = std::string(version);
    // Missing notes become empty text; otherwise the previous notes would be shown for the new
    // version.
    j.notes = notes.value_or(std::string{});
    j.last_check = now_rfc3339();
    j.downloaded = 0;
    j.total = size;
  });
}

// Appends without searching the list: two calls with "1.0.4" store it twice. The phase does not
// change.
Result<Journal> journal_mark_notified(Service& updates, std::string_view version) {
  return change_journal(updates, [&](Journal& j) {
    j.notified.emplace_back(version);
  });
}

Result<Journal> journal_mark_up_to_date(Service& updates) {
  return change_journal(updates, [](Journal& j) {
    j.phase = "up_to_date";
    j.last_check = now_rfc3339();
    // The update screen offers whatever `targetVersion` names, whatever the phase: an offer the host no longer
    // makes would stay on screen, its installation offered.
    j.target_version.reset();
  });
}

// The target version stays, so the offer remains on screen and the download can be tried again.
Result<Journal> journal_mark_download_failed(Service& updates, const AppError& error) {
  return change_journal(updates, [&](Journal& j) {
    j.phase = "recoverable_error";
    j.message = journal_message_of(error);
  });
}

Result<Journal> journal_mark_downloading(Service& updates) {
  return change_journal(updates, [](Journal& j) {
    j.phase = "downloading";
    // A new attempt counts from zero; `total` keeps the size stored by journal_mark_available.
    j.downloaded = 0;
  });
}

Result<Journal> journal_mark_verified(Service& updates) {
  return change_journal(updates, [](Journal& j) {
    j.phase = "ready";
    j.message = std::string(kVerifiedMessage);
  });
}

// Clears the text set by journal_mark_verified, which asks for a confirmation that has now been
// given.
Result<Journal> journal_mark_backing_up(Service& updates) {
  return change_journal(updates, [](Journal& j) {
    j.phase = "backing_up";
    j.message.reset();
  });
}

// Steps back after a failed backup, once updates_install has put the package back. The message
// stays empty; the command itself returns the error.
Result<Journal> journal_mark_ready(Service& updates) {
  return change_journal(updates, [](Journal& j) { j.phase = "ready"; });
}

Result<Journal> journal_mark_installing(Service& updates, const fs::path& backup) {
  return change_journal(updates, [&](Journal& j) {
    j.phase = "installing";
    // Kept for the program that starts next: with 1.0.3 running and 1.0.4 as target, this stores
    // 1.0.3.
    j.previous_version = j.running_version;
    j.backup = lossy_text(backup.string());
  });
}

// The backup path stored by journal_mark_installing is left in place, so the journal still names
// the backup that was kept.
Result<Journal> journal_mark_install_failed(Service& updates, std::string_view message) {
  return change_journal(updates, [&](Journal& j) {
    j.phase = "recoverable_error";
    j.message = std::string(message);
  });
}

// Must be saved before the restart, as this process writes nothing afterwards. If the word is
// still there at a later start, phase_left reports an unconfirmed installation.
Result<Journal> journal_mark_restarting(Service& updates) {
  return change_journal(updates, [](Journal& j) { j.phase = "restarting"; });
}

}  // namespace qv::updates
