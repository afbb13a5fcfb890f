#pragma once
// Battery-discharge tests of a project: the list, the save against the revision the user last saw, the
// final deletion (a purge marker kept so that no pull brings the test back), the application of received
// states, the set of tests last saved as local only, and the PDF export of a test.
//
// Every write of a command runs in one transaction with its audit row and, on a workstation bound to a
// central profile, its queued operation.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/session.hpp"
#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "domain/clock.hpp"
#include "platform/save_dialogs.hpp"
#include "protocol/battery_test.hpp"
#include "protocol/envelope.hpp"

namespace qv::commands::battery {

inline constexpr std::string_view kInvalidTestMessage = "Essai de décharge invalide.";
inline constexpr std::string_view kBadDateMessage = "Date de l’essai invalide.";
inline constexpr std::string_view kBadLogoMessage = "Logo de l’essai invalide.";
inline constexpr std::string_view kTooManyRecordingsMessage = "Dix enregistrements du banc au plus par essai.";
inline constexpr std::string_view kNotFoundMessage = "Essai de décharge introuvable.";
inline constexpr std::string_view kOtherProjectMessage = "Essai de décharge d’un autre chantier.";
inline constexpr std::string_view kStaleSaveMessage =
    "L’essai a été modifié ailleurs : rechargez-le avant de continuer.";
inline constexpr std::string_view kStaleDeleteMessage =
    "L’essai a été modifié ailleurs : rechargez-le avant de le supprimer.";
inline constexpr std::string_view kUnreadableStoredMessage = "Essai de décharge local illisible.";
inline constexpr std::string_view kTooLargeMessage = "Essai de décharge trop volumineux.";
inline constexpr std::string_view kNotSyncableMessage = "Essai de décharge invalide pour la synchronisation.";
inline constexpr std::string_view kInvalidReceivedMessage = "Essai de décharge reçu invalide.";
inline constexpr std::string_view kUnwritableReceivedMessage = "Essai invalide";

inline constexpr std::string_view kInvalidPdfMessage = "PDF de l’essai invalide.";
inline constexpr std::string_view kDefaultPdfName = "Essai de décharge";
inline constexpr std::size_t kMaxPdfBytes = 62'914'560;
inline constexpr std::string_view kSaveInterruptedMessage = platform::kSaveInterruptedMessage;


// Bytes of a PDF argument: an array of integers 0 to 255, at least 5 and at most `max_bytes` of them,
// starting with "%PDF-". Anything else answers Validation `refusal`.
Result<std::vector<std::uint8_t>> pdf_argument(const nlohmann::json& value, std::size_t max_bytes,
                                               std::string_view refusal);
// The proposed name of an exported PDF: sanitised, trimmed, leading dots removed, `fallback` when nothing is
// left, ".pdf" appended unless it already ends so (any letter case), 255 bytes at most (cut on a character).
std::string pdf_file_name(std::string_view hint, std::string_view fallback);
inline std::string battery_test_file_name(std::string_view hint) { return pdf_file_name(hint, kDefaultPdfName); }

// For the business sync engine and the commands, inside the caller's transaction.
Status purge_battery_test(database::Connection& conn, std::string_view project_id, std::string_view test_id,
                          const Clock& clock = system_clock());
Result<bool> battery_test_purged(database::Connection& conn, std::string_view test_id);
Status enqueue_battery_test_change(database::Connection& tx, std::string_view project_id, std::string_view test_id,
                                   const protocol::BatteryTest& test, const Clock& clock = system_clock());
// Push-pass backfill: the tests of synchronised projects that were never sent are queued, those saved as
// local-only in this run of the program aside. The count queued.
Result<std::int64_t> enqueue_local_battery_tests(database::Connection& tx, const Clock& clock = system_clock());

// What `apply_remote_battery_test` reads of an accepted state.
struct ReceivedTest {
  std::string entity_id;
  std::string project_id;
  std::string accepted_at;
};
Status apply_remote_battery_test(database::Connection& conn, const ReceivedTest& state,
                                 const protocol::BatteryTest& test, const Clock& clock = system_clock());
// The same from the accepted state itself (its payload must be of kind `battery_test`).
Status apply_remote_battery_test(database::Connection& conn, const protocol::State& state,
                                 const Clock& clock = system_clock());

// The tests last saved as local only in this run of the program (never stored).
void set_battery_test_local_only(std::string_view test_id, bool local_only);
bool is_battery_test_local_only(std::string_view test_id);

// Commands.
Result<nlohmann::json> battery_test_list(AppState& state, std::string project_id);
Result<nlohmann::json> battery_test_save(AppState& state, std::string project_id, std::optional<std::string> id,
                                         std::int64_t expected_revision, nlohmann::json doc,
                                         std::optional<bool> local_only);
Status battery_test_delete(AppState& state, std::string project_id, std::string id, std::int64_t expected_revision);
Result<nlohmann::json> battery_test_save_file(App& app, std::string project_id, nlohmann::json bytes,
                                              std::string file_name_hint);

}  // namespace qv::commands::battery
