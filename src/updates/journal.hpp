#pragma once
// The update journal: the whole persistent state of the update service, "updates/state.json" in the data
// directory, and its in-memory twin inside the update service (updates.hpp).
//
// Every change follows one pattern: take the journal mutex, change a copy, write the copy to disk (temporary
// file, flushed, renamed, folder flushed), and only then let the copy replace the journal in memory. The
// file and the memory therefore agree after every change, and a failed write leaves both as they were. The
// download's progress values and its phase "verifying" are the only values set in memory alone.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/app_error.hpp"
#include "domain/closed_set.hpp"

namespace qv::updates {

struct Service;

// The user's update preferences, keys in this order.
struct Preferences {
  bool automatic_check = true;
  bool automatic_download = false;
  bool install_when_idle = false;
  std::uint64_t interval_minutes = 60;
  bool operator==(const Preferences&) const = default;
  static constexpr auto json_record();
};

// The seventeen keys of "state.json", in their written order; the seven optional ones are written as null.
struct Journal {
  std::uint32_t schema_version = 1;
  std::string installation_id;
  std::string running_version;
  std::optional<std::string> previous_version;
  std::optional<std::string> target_version;
  std::string phase = "idle";
  std::string notes;
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> total;
  std::optional<std::string> last_check;
  std::optional<std::string> message;
  std::optional<std::string> backup;
  Preferences preferences;
  std::vector<std::string> notified;
  std::optional<std::int64_t> deferred_until;
  std::map<std::string, std::string> seen;  // profile key → version whose notes it acknowledged
  bool startup_validated = true;
  bool operator==(const Journal&) const = default;
  static constexpr auto json_record();
};

inline constexpr std::string_view kJournalFile = "state.json";

// The phases a journal stores; the journal keeps the word, the start-up reads it once into this.
enum class UpdatePhase : std::uint8_t {
  kIdle,
  kChecking,
  kAvailable,
  kUpToDate,
  kDownloading,
  kVerifying,
  kReady,
  kBackingUp,
  kInstalling,
  kRestarting,
  kStartupValidated,
  kRecoverableError,
};
inline constexpr std::array<std::string_view, 12> kUpdatePhaseWords = {
    "idle",       "checking",   "available",         "up_to_date",       "downloading", "verifying",
    "ready",      "backing_up", "installing",        "restarting",       "startup_validated", "recoverable_error"};
constexpr std::optional<UpdatePhase> update_phase(std::string_view word) {
  return word_in<UpdatePhase>(word, kUpdatePhaseWords);
}

// What the start-up finds of the phase the last run left: nothing to mend, an operation left unfinished, or an
// installation that did not bring up a new version.
enum class PhaseLeft : std::uint8_t { kSettled, kInterrupted, kUnconfirmedInstallation };
PhaseLeft phase_left(std::string_view phase);

// The release notes of the running build: "Quentrovia Studio <version>", an empty line, one "- " line per change.
std::string_view release_notes();

// A journal of a first start: schema 1, a new installation id, the running version, phase "idle".
Journal fresh_journal(std::string_view running_version);

// The readers of "state.json" and of the `preferences` argument: unknown keys skipped, a repeated key, a
// missing required key or a wrong type refused (the message names the key), the array form accepted, only
// white space after the value. The error text is the reader's own.
std::expected<Journal, std::string> read_journal(std::string_view text);
std::expected<Preferences, std::string> read_preferences(std::string_view text);

// The compact JSON of the record: every key in declared order, nulls written, "seen" keys in byte order.
std::string serialize_journal(const Journal& journal);
std::string serialize_preferences(const Preferences& preferences);

// The atomic write of "state.json": a temporary file ".tmp" + six random letters or digits beside the
// target, every byte written and flushed, renamed over the target, then the folder flushed so that the
// rename itself survives a power cut. Failures: "Journal de mise à jour invalide" (no parent),
// "… inaccessible" (folder or temporary file), "… non enregistré" (write, flush, rename, folder flush), each
// followed by its cause when it is a full disk or a folder that cannot be written; the temporary file is removed
// and the previous file is untouched.
Status write_journal(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);

// Text for the page of bytes that may not be UTF-8 (a path): every stray byte becomes U+FFFD.
std::string lossy_text(std::string_view raw);

// "Une opération…", the text of a failure as the journal keeps it: a Validation error's own message, the
// general text of its kind for the others.
std::string journal_message_of(const AppError& error);

// ---- The journal changes (the callers emit any event themselves) ----

Result<Journal> journal_mark_checking(Service& updates);
// `size` is the manifest's "size" member when it is a non-negative integer.
Result<Journal> journal_mark_available(Service& updates, std::string_view version, const std::optional<std::string>& notes,
                                       std::optional<std::uint64_t> size);
Result<Journal> journal_mark_notified(Service& updates, std::string_view version);
Result<Journal> journal_mark_up_to_date(Service& updates);
Result<Journal> journal_mark_download_failed(Service& updates, const AppError& error);
Result<Journal> journal_mark_downloading(Service& updates);
Result<Journal> journal_mark_verified(Service& updates);
Result<Journal> journal_mark_backing_up(Service& updates);
Result<Journal> journal_mark_ready(Service& updates);
Result<Journal> journal_mark_installing(Service& updates, const std::filesystem::path& backup);
Result<Journal> journal_mark_install_failed(Service& updates, std::string_view message);
Result<Journal> journal_mark_restarting(Service& updates);

// The change pattern itself, for the commands of the journal (preferences, deferral, profiles).
Result<Journal> change_journal(Service& updates, const std::function<void(Journal&)>& change);

// The same for the settling of a start: the file is written only when the changed journal's text differs
// from the file's bytes, so that a start with nothing to record leaves it as it is (no temporary file, no
// flush to disk, no rename); a file in another form than the one written (an older writer, unknown keys) is
// written again as before.
Result<Journal> settle_journal(Service& updates, const std::function<void(Journal&)>& change);

// The in-memory copy, for `updates_status` and the callers that only read.
Result<Journal> current_journal(Service& updates, std::string_view poisoned_message);

inline constexpr std::string_view kDisabledMessage = "Service de mise à jour désactivé ; journal conservé pour diagnostic";
inline constexpr std::string_view kUnavailableMessage = "Service de mise à jour indisponible";

}  // namespace qv::updates
