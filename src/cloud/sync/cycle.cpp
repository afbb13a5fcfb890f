// One business sync cycle: the gate (one cycle, deletion or purge at a time, never waited for), the first
// pull, the server-restore stop, up to 8 passes of repairs and push, the second pull, the lightening of the
// stored history and the status summary. Each pull page, each pass's repairs and each pass's receipts commit
// on their own: a failure keeps what was committed, and the next cycle starts from the stored state.

#include "cloud/sync/cycle.hpp"

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "cloud/business/platform_post.hpp"
#include "cloud/business/session.hpp"
#include "cloud/errors.hpp"
#include "cloud/platform_call.hpp"
#include "cloud/sync/engine.hpp"
#include "cloud/sync/notices.hpp"
#include "cloud/sync/repairs.hpp"
#include "database/sql/profile_binding.hpp"
#include "database/sync/pull_store.hpp"
#include "database/sync/sync_light.hpp"
#include "domain/log.hpp"
#include "guards/guards.hpp"
#include "guards/scope.hpp"
#include "protocol/envelope.hpp"

namespace qv::cloud::sync {
namespace {

using database::Connection;

enum class PassEnd { kNext, kLeave };

Result<PassEnd> run_pass(App& app, std::uint64_t generation) {
  AppState& state = *app.state;
  const Clock& clock = state.process.clock();
  PushBatch batch;
  {
    // Each pass is the signed-in user's: a locked session stops the run before its repairs.
    auto scope = TRY(guards::enter(state));
    Connection& conn = scope.conn();
    TRY(database::in_write_transaction(conn, [&] { return run_outbox_repairs(conn, clock); }));
    batch = TRY(list_pushable_operations(conn));
  }
  if (batch.operations.empty()) return PassEnd::kLeave;
  std::vector<protocol::Uuid> sent;
  sent.reserve(batch.operations.size());
  for (const auto& op : batch.operations) sent.push_back(op.operation_id);

  // The body is spliced from the texts the batch was measured with: the same bytes as the request written
  // whole, without writing each operation's file bytes a second time.
  std::string body;
  {
    const std::vector<std::string_view> texts(batch.texts.begin(), batch.texts.end());
    body = protocol::push_request_to_json(std::span<const std::string_view>(texts));
  }
  batch = PushBatch();
  const std::string text = TRY(business::platform_exchange(app, "/v1/sync/push", body, &business::ensure_central_session,
                                                           false, business::ReplyCheck::kByStrictReader));
  body = std::string();
  auto receipts = protocol::receipts_from_json(text);
  if (!receipts) return fail(business::sync_interrupted_error());
  TRY(guards::check_central_guard(state.process));
  if (session_generation() != generation) return fail(AppError::session(business::kProfileChangedMessage));
  if (receipts->size() != sent.size()) return fail(business::sync_interrupted_error());
  bool all_blocked = true;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    if ((*receipts)[i].operation_id != sent[i]) return fail(business::sync_interrupted_error());
    all_blocked = all_blocked && (*receipts)[i].answer() == protocol::ReceiptStatus::kBlocked;
  }
  {
    // The receipts of a push sent are a later step of the run: they are recorded even if the page locked.
    auto store = TRY(guards::hold_store_without_session(state));
    Connection& conn = *TRY(connection_of(*store));
    TRY(database::in_write_transaction(conn, [&]() -> Status {
      database::SyncFileCache files;
      for (const protocol::Receipt& receipt : *receipts) TRY(apply_sync_receipt(conn, receipt, files, clock));
      return {};
    }));
  }
  return all_blocked ? PassEnd::kLeave : PassEnd::kNext;
}

Status pending_restore_check(AppState& state) {
  auto store = TRY(guards::hold_store_without_session(state));
  Connection& conn = *TRY(connection_of(*store));
  if (TRY(database::has_pending_server_restore(conn))) return fail(AppError::session(kServerRestoredMessage));
  return {};
}

Status lighten(AppState& state, database::KeptBytes kept) {
  auto store = TRY(guards::hold_store_without_session(state));
  Connection& conn = *TRY(connection_of(*store));
  if (auto lightened = database::lighten_sync_payloads(conn, kept); !lightened) {
    log::get(business::kBusinessLogTarget)->warn("{}{}", kLighteningPostponed, lightened.error().message());
  }
  return {};
}

// A workstation in local mode synchronises once its profile is bound to a central account; until then a cycle has
// nothing to synchronise with, which a retry does not change.
Status require_bound_profile_in_local_mode(App& app) {
  if (!app.legacy_mode) return {};
  auto store = TRY(guards::hold_store_without_session(*app.state));
  Connection& conn = *TRY(connection_of(*store));
  if (!TRY(database::profile_binding(conn))) return fail(AppError::session(kLocalModeSyncMessage));
  return {};
}

Result<nlohmann::json> cycle_status_summary(App& app, bool pull_incomplete) {
  nlohmann::json summary = TRY(guarded_sync_status(app, session_generation()));
  summary["pullIncomplete"] = pull_incomplete;
  return summary;
}

}  // namespace

Result<nlohmann::json> run_business_sync_cycle(App& app) {
  const auto permit = try_central_operation();
  if (!permit) return fail(AppError::session(kCycleRunningMessage));
  if (!app.state) return fail(AppError::storage(guards::kStoreUnavailableMessage));
  AppState& state = *app.state;
  TRY(require_bound_profile_in_local_mode(app));
  if (auto passed = guards::check_central_guard(state.process); !passed) {
    // A permit that ended (a suspend, a long spell offline) is renewed by the session preparation, as a connection
    // check renews it, before the cycle refuses for it; any other refusal of the guard is the answer.
    if (!guards::central_guard_expired(state.process)) return fail(std::move(passed).error());
    TRY(business::ensure_central_session(app));
  }
  const std::uint64_t generation = session_generation();

  PullSnapshots snapshots = pull_snapshots(app);
  const bool complete = TRY(business_sync_exchange(app, generation));
  notify_pull_notices(app, snapshots);
  if (!complete) return cycle_status_summary(app, true);

  TRY(pending_restore_check(state));
  // Every pass used and the last one not the end: the push goes on in the next cycle, which keeps the bytes
  // of the file read for this one rather than reading it whole again.
  bool push_goes_on = true;
  for (int pass = 0; pass < kMaxPasses && push_goes_on; ++pass) {
    push_goes_on = TRY(run_pass(app, generation)) == PassEnd::kNext;
  }

  snapshots = pull_snapshots(app);
  const bool second_complete = TRY(business_sync_exchange(app, generation));
  notify_pull_notices(app, snapshots);
  TRY(lighten(state, push_goes_on ? database::KeptBytes::kKeepForNextCycle : database::KeptBytes::kLetGo));
  return cycle_status_summary(app, !second_complete);
}

}  // namespace qv::cloud::sync
