/*
 * Lists, saves, deletes and exports the battery tests of a project. The first three describe their
 * differences to the shared document store as a table, limits and callbacks, and the store runs
 * the callbacks at its own stages. A save checks the document, validates it as a protocol record,
 * queues it unless it is local only, then notes that choice once committed. The export takes
 * another path: it checks the PDF bytes, passes the project gate, and opens the save dialog after
 * the scope has been left.
 */
#include "commands/battery/battery.hpp"

#include <exception>
#include <utility>

#include "commands/document_store/document_store.hpp"
#include "domain/file_name.hpp"
#include "domain/helpers.hpp"
#include "domain/json/json.hpp"
#include "domain/json/member.hpp"
#include "domain/text.hpp"
#include "guards/guards.hpp"
#include "guards/scope.hpp"
#include "platform/save_dialogs.hpp"
#include "protocol/maintenance.hpp"

namespace qv::commands::battery {
namespace {

using ::qv::json::member;

// The messages are positional, so their order here decides which text the user reads for an
// unreadable, invalid, missing, foreign or stale test.
constexpr auto kTests = document_store::document_table("battery_tests", "doc", kUnreadableStoredMessage, kInvalidTestMessage,
    kNotFoundMessage, kOtherProjectMessage, kStaleSaveMessage, kStaleDeleteMessage);

// The document lent to the record the checks and the queue read, without a copy, then taken back.
template <class Step>
Status with_test(nlohmann::json& doc, Step step) {
  // The false flag marks a live test; the deletion below builds its record with true and a null
  // document.
  protocol::BatteryTest test{std::move(doc), false};
  Status status = step(test);
  // The document goes back before the status is returned, on a refusal as on success, because the
  // caller still holds it by reference and would otherwise be left with a moved-from value.
  doc = std::move(test.doc);
  return status;
}

}  // namespace

Result<std::vector<std::uint8_t>> pdf_argument(const nlohmann::json& value, std::size_t max_bytes,
                                               std::string_view refusal) {
  auto refused = [&] { return fail(AppError::validation(refusal)); };
  // The lower bound of five also lets the signature comparison below read five bytes without
  // running past the end.
  if (!value.is_array() || value.size() < 5 || value.size() > max_bytes) return refused();
  std::vector<std::uint8_t> bytes;
  bytes.reserve(value.size());
  for (const auto& b : value) {
    if (!b.is_number_integer()) return refused();
    // An unsigned value is capped at 256 before the cast, so 18446744073709551615 becomes 256 and
    // fails the range test instead of wrapping to -1. Signed values are read as they are, and
    // negative ones fail the same test.
    const std::int64_t n = b.is_number_unsigned()
                               ? static_cast<std::int64_t>(std::min<std::uint64_t>(b.get<std::uint64_t>(), 256))
                               : b.get<std::int64_t>();
    if (n < 0 || n > 255) return refused();
    bytes.push_back(static_cast<std::uint8_t>(n));
  }
  static constexpr std::uint8_t kMagic[] = {'%', 'P', 'D', 'F', '-'};
  if (!std::equal(std::begin(kMagic), std::end(kMagic), bytes.begin())) return refused();
  return bytes;
}

std::string pdf_file_name(std::string_view hint, std::string_view fallback) {
  return export_file_name(file_name_sanitise(hint), fallback, "pdf", kMaxProposedNameChars);
}

Result<nlohmann::json> battery_test_list(AppState& state, std::string project_id) {
  // Newest test date first; tests of the same date are ordered by their last update.
  return document_store::project_document_list(
      state, kTests,
      "SELECT id,revision,payload FROM battery_tests WHERE project_id=?1 ORDER BY test_date DESC, updated_at DESC",
      project_id);
}

Result<nlohmann::json> battery_test_save(AppState& state, std::string project_id, std::optional<std::string> id,
                                         std::int64_t expected_revision, nlohmann::json doc,
                                         std::optional<bool> local_only_arg) {
  // An absent flag counts as false, so the test is queued unless the caller asks otherwise.
  const bool local_only = local_only_arg.value_or(false);
  // Declared outside the callbacks so that the date outlives the check that fills it.
  std::string test_date;
  const document_store::DocumentSave save{
      .table = kTests,
      .max_bytes = protocol::kMaxBatteryTestDocBytes, .too_large = kTooLargeMessage,
      .audit_action = "battery_test.save", .audit_entity = "battery_test",
      .check = [&](nlohmann::json& d, std::vector<document_store::Column>& columns) -> Status {
        test_date = TRY(document_store::document_date(d, kBadDateMessage));
        TRY(document_store::check_logo_hash(member(d, "logoHash"), kBadLogoMessage));
        // The list is optional: a refusal needs a member that was found and is either not an array
        // or longer than the limit.
        if (const nlohmann::json* recordings = member(d, "enregistrements");
            recordings && (!recordings->is_array() || recordings->size() > protocol::kMaxBatteryRecordings)) {
          return fail(AppError::validation(kTooManyRecordingsMessage));
        }
        columns = {{"test_date", test_date}};
        return {};
      },
      .validate = [](nlohmann::json& d) {
        return with_test(d, [](const protocol::BatteryTest& test) -> Status {
          if (!protocol::battery_test_is_valid(test)) return fail(AppError::validation(kNotSyncableMessage));
          return {};
        });
      },
      .written = [&](document_store::SaveContext& ctx, nlohmann::json& d, const std::string& test_id, std::int64_t,
                     const std::string&) -> Status {
        // Success without queueing: a local-only save is still written, but no operation is
        // created for it.
        if (local_only) return {};
        return with_test(d, [&](const protocol::BatteryTest& test) {
          return enqueue_battery_test_change(ctx.conn, project_id, test_id, test, ctx.clock);
        });
      },
      .committed = [&](const std::string& test_id) { set_battery_test_local_only(test_id, local_only); },
  };
  // The callbacks capture locals and parameters by reference, so the description must be used
  // before this function returns, as it is here.
  return document_store::save_document(state, save, project_id, id, expected_revision, std::move(doc));
}

Status battery_test_delete(AppState& state, std::string project_id, std::string id, std::int64_t expected_revision) {
  const document_store::DocumentDelete del{
      .table = kTests,
      .audit_action = "battery_test.delete", .audit_entity = "battery_test",
      .remove = [&](database::Connection& conn, const Clock& clock, const std::string&) -> Status {
        // The deletion is queued before the purge, and a failure to queue leaves the callback with
        // the purge not attempted.
        TRY(enqueue_battery_test_change(conn, project_id, id, protocol::BatteryTest{nullptr, true}, clock));
        return purge_battery_test(conn, project_id, id, clock);
      },
  };
  return document_store::delete_document(state, del, project_id, id, expected_revision);
}

Result<nlohmann::json> battery_test_save_file(App& app, std::string project_id, nlohmann::json bytes_arg,
                                              std::string file_name_hint) {
  // The bytes are checked first, so an invalid PDF is refused before the store is entered or a
  // dialog opens.
  const auto bytes = TRY(pdf_argument(bytes_arg, kMaxPdfBytes, kInvalidPdfMessage));
  if (!app.state) return fail(AppError::storage(guards::kStoreUnavailableMessage));
  {
    // The Store is held for the checks only: the database stays usable while the dialog is open.
    auto scope = TRY(guards::enter(*app.state));
    TRY(scope.gate(project_id));
  }
  const std::string name = battery_test_file_name(file_name_hint);
  try {
    auto saved = TRY(platform::save_with_dialog(
        platform::save_dialog_of(app), {"Enregistrer l’essai de décharge", "Document PDF", {"pdf"}, name}, bytes,
        platform::kPdfWriteFailedMessage));
    // JSON null tells the caller that the dialog ended without a saved file, which is not an
    // error.
    return saved ? nlohmann::json(*saved) : nlohmann::json(nullptr);
  } catch (const std::exception&) {
    return fail(AppError::validation(kSaveInterruptedMessage));
  }
}

}  // namespace qv::commands::battery
