#include "commands/battery/battery.hpp"

#include <exception>
#include <utility>

#include "commands/document_store/document_store.hpp"
#include "database/sql/audit.hpp"
#include "domain/file_name.hpp"
#include "domain/helpers.hpp"
#include "domain/json/json.hpp"
#include "domain/json/member.hpp"
#include "domain/text.hpp"
#include "domain/time.hpp"
#include "guards/guards.hpp"
#include "guards/scope.hpp"
#include "platform/save_dialogs.hpp"
#include "protocol/maintenance.hpp"

namespace qv::commands::battery {
namespace {

using database::Connection;

using ::qv::json::member;

constexpr document_store::DocumentTable kTests{"battery_tests",
                                               "doc",
                                               kUnreadableStoredMessage,
                                               {kNotFoundMessage, kOtherProjectMessage, kStaleSaveMessage},
                                               {kNotFoundMessage, kOtherProjectMessage, kStaleDeleteMessage}};

}  // namespace

Result<std::vector<std::uint8_t>> pdf_argument(const nlohmann::json& value, std::size_t max_bytes,
                                               std::string_view refusal) {
  auto refused = [&] { return fail(AppError::validation(refusal)); };
  if (!value.is_array() || value.size() < 5 || value.size() > max_bytes) return refused();
  std::vector<std::uint8_t> bytes;
  bytes.reserve(value.size());
  for (const auto& b : value) {
    if (!b.is_number_integer()) return refused();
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
  return export_file_name(file_name_sanitise(hint), fallback, "pdf");
}

Result<nlohmann::json> battery_test_list(AppState& state, std::string project_id) {
  return document_store::project_document_list(
      state, kTests,
      "SELECT id,revision,payload FROM battery_tests WHERE project_id=?1 ORDER BY test_date DESC, updated_at DESC",
      project_id);
}

Result<nlohmann::json> battery_test_save(AppState& state, std::string project_id, std::optional<std::string> id,
                                         std::int64_t expected_revision, nlohmann::json doc,
                                         std::optional<bool> local_only_arg) {
  auto scope = TRY(guards::enter(state, {.writes = true, .project = project_id, .editable = true}));
  Connection& conn = scope.conn();
  const Clock& clock = scope.clock();
  const SessionUser& user = scope.user();
  const std::string now = time::format_rfc3339(clock.wall());
  const std::string author = document_store::author_label(user);
  const bool local_only = local_only_arg.value_or(false);

  if (!doc.is_object()) return fail(AppError::validation(kInvalidTestMessage));
  const std::string test_date = TRY(document_store::document_date(doc, kBadDateMessage));
  TRY(document_store::check_logo_hash(member(doc, "logoHash"), kBadLogoMessage));
  if (const nlohmann::json* recordings = member(doc, "enregistrements");
      recordings && (!recordings->is_array() || recordings->size() > protocol::kMaxBatteryRecordings)) {
    return fail(AppError::validation(kTooManyRecordingsMessage));
  }

  auto tx = TRY(conn.transaction());
  const auto previous = TRY(document_store::replaced_document(conn, kTests, id, project_id, expected_revision));
  document_store::stamp_document(doc, previous ? &*previous : nullptr, author, now);
  const std::string test_id = id ? *id : new_id();
  const std::int64_t base_revision = id ? expected_revision : 0;

  const std::string payload = qv::json::to_text(doc);
  if (payload.size() > protocol::kMaxBatteryTestDocBytes) return fail(AppError::validation(kTooLargeMessage));
  protocol::BatteryTest test{std::move(doc), false};
  if (!protocol::battery_test_is_valid(test)) return fail(AppError::validation(kNotSyncableMessage));

  const std::int64_t revision = TRY(document_store::write_document_row(conn, kTests, test_id, project_id, base_revision,
                                                                      payload, now, {{"test_date", test_date}}));
  if (!local_only) TRY(enqueue_battery_test_change(conn, project_id, test_id, test, clock));
  TRY(database::insert_audit_event(conn, user.id, "battery_test.save", "battery_test", test_id, clock));
  TRY(tx.commit());
  set_battery_test_local_only(test_id, local_only);

  return document_store::saved_document(kTests, test_id, revision, std::move(test.doc));
}

Status battery_test_delete(AppState& state, std::string project_id, std::string id, std::int64_t expected_revision) {
  auto scope = TRY(guards::enter(state, {.writes = true, .project = project_id, .editable = true}));
  Connection& conn = scope.conn();
  const Clock& clock = scope.clock();
  TRY(document_store::check_deletion(conn, kTests, id, project_id, expected_revision));

  auto tx = TRY(conn.transaction());
  TRY(enqueue_battery_test_change(conn, project_id, id, protocol::BatteryTest{nullptr, true}, clock));
  TRY(purge_battery_test(conn, project_id, id, clock));
  TRY(database::insert_audit_event(conn, scope.user().id, "battery_test.delete", "battery_test", id, clock));
  TRY(tx.commit());
  return {};
}

Result<nlohmann::json> battery_test_save_file(App& app, std::string project_id, nlohmann::json bytes_arg,
                                              std::string file_name_hint) {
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
    return saved ? nlohmann::json(*saved) : nlohmann::json(nullptr);
  } catch (const std::exception&) {
    return fail(AppError::validation(kSaveInterruptedMessage));
  }
}

}  // namespace qv::commands::battery
