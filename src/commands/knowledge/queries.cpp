// Graph, status, impact and history over the installed knowledge release.

#include "commands/knowledge/queries.hpp"

#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "commands/knowledge/release.hpp"
#include "domain/json/json.hpp"
#include "guards/scope.hpp"
#include "knowledge/graph.hpp"
#include "knowledge/impact.hpp"

namespace qv::commands::knowledge {
namespace kn = qv::knowledge;
using database::Connection;
using nlohmann::json;

namespace {

// Counted in bytes, not characters: 101 "é" take 202 bytes in UTF-8 and are refused.
constexpr std::size_t kQueryMaxBytes = 200;
constexpr std::uint32_t kIterationLimit = 100;

// One refusal for a corpus question, an evaluation or a stored text that fails, so the caller does
// not learn which step gave way.
AppError unavailable() { return invalid(kUnavailableMessage); }

// The store held for the whole command (reads included), the session and the right "knowledge".
Result<guards::Scope> prelude(AppState& state) { return guards::enter(state, {.library = "knowledge"}); }

// The second of expiry still counts as current: with expires_at 1000, a reading of 1000 is not
// stale and 1001 is. Installation draws the same boundary.
bool stale(const kn::CorpusBundle& corpus, std::int64_t now) { return corpus.expires_at < now; }

// A stored JSON text read back as a value (the strict reader).
Result<json> stored_value(const std::string& text) {
  auto value = qv::json::parse(text);
  if (!value) return fail(unavailable());
  return std::move(*value);
}

}  // namespace

// The length is checked before the store is taken, so an oversized question costs no wait and no
// corpus load.
Result<json> knowledge_graph(AppState& state, std::string_view query) {
  if (query.size() > kQueryMaxBytes) return fail(invalid(kQueryTooLongMessage));
  auto scope = TRY(prelude(state));
  Connection& conn = scope.conn();
  const kn::CorpusBundle corpus = TRY(load_installed_knowledge(conn));
  const auto answer = kn::query_relation_graph(query, kn::ScopeFilter::library_only(), corpus.entities,
                                               corpus.assertions, corpus.proofs, corpus.mentions);
  if (!answer) return fail(unavailable());
  // The proofs of the traced mentions, by their own id; each id once.
  std::map<std::string_view, const kn::Proof*> mention_proofs;
  // A mention whose proof id is not in the corpus is skipped, not refused. The map's keys are
  // views into the proofs' own ids, so `corpus` must outlive the map and stay unmodified.
  for (const kn::Resolution& r : answer->resolutions) {
    auto p = corpus.proofs.find(r.mention.proof_id);
    if (p != corpus.proofs.end()) mention_proofs[p->second.id] = &p->second;
  }
  json proofs = json::object();
  for (const auto& [id, proof] : mention_proofs) proofs[std::string(id)] = kn::proof_to_json(*proof);
  json out = json::object();
  out["graph"] = kn::graph_answer_to_value(*answer);
  out["mentionProofs"] = std::move(proofs);
  // An expired release still answers here and is only flagged; knowledge_impact refuses it
  // instead.
  out["stale"] = stale(corpus, state.process.clock().unix_seconds());
  out["version"] = corpus.version;
  return out;
}

Result<json> knowledge_status(AppState& state) {
  auto scope = TRY(prelude(state));
  Connection& conn = scope.conn();
  const kn::CorpusBundle corpus = TRY(load_installed_knowledge(conn));
  json models = json::array();
  for (const kn::Model& m : corpus.models) models.push_back(kn::model_to_value(m));
  json out = json::object();
  out["corpusVersion"] = corpus.corpus_version;
  out["expiresAt"] = corpus.expires_at;
  out["models"] = std::move(models);
  out["stale"] = stale(corpus, state.process.clock().unix_seconds());
  out["version"] = corpus.version;
  return out;
}

Result<json> knowledge_impact(AppState& state, std::string_view model_id, const kn::Scenario& scenario) {
  auto scope = TRY(prelude(state));
  // Tested after the prelude, so a caller without the right gets the access refusal first,
  // whatever the scenario holds.
  if (!scenario.observations.empty()) return fail(invalid(kObservedStateMessage));
  Connection& conn = scope.conn();
  const kn::CorpusBundle corpus = TRY(load_installed_knowledge(conn));
  // Read once, so the expiry test and the stored created_at rest on the same instant.
  const std::int64_t now = state.process.clock().unix_seconds();
  if (stale(corpus, now)) return fail(invalid(kExpiredMessage));
  auto model = std::find_if(corpus.models.begin(), corpus.models.end(),
                            [&](const kn::Model& m) { return m.id == model_id; });
  if (model == corpus.models.end()) return fail(invalid(kModelNotFoundMessage));
  auto outcome = kn::evaluate_scenario_for_model(*model, scenario, kn::ScopeFilter::library_only(), corpus.assertions,
                                                 corpus.proofs, kIterationLimit);
  if (!outcome) return fail(unavailable());

  // These texts are what the history keeps. The request text is also what a replay is compared
  // with, so a change in how scenarios are written would make older ids look already used.
  std::string request;
  kn::scenario_to_text(scenario, request);
  std::string result;
  kn::impact_result_to_text(*outcome, result);
  const std::string fingerprint = kn::model_fingerprint(*model);
  // A sum of exactly 4194304 bytes passes. The history budget is twice that, so the newest
  // analysis fits whatever its size, and so do two of the largest.
  if (request.size() + result.size() > kAnalysisMaxBytes) return fail(invalid(kTooLargeAnalysisMessage));

  // The evaluation is finished before the transaction opens. The lookup and the insertion share
  // it, so the id cannot be taken between the two.
  auto tx = TRY(conn.transaction());
  auto stored = TRY((conn.query_optional<std::string, std::string, std::int64_t>(
      "SELECT request,model_fingerprint,bundle_version FROM knowledge_scenario_history WHERE id=?1", scenario.id)));
  if (stored) {
    const auto& [old_request, old_fingerprint, old_version] = *stored;
    // A replay only: the same request, model and release.
    if (old_request != request || old_fingerprint != fingerprint ||
        static_cast<std::uint64_t>(old_version) != corpus.version)
      return fail(invalid(kScenarioIdUsedMessage));
  }
  // On an accepted replay the row exists already: IGNORE keeps it with its first created_at and
  // result, while the caller gets the outcome just computed.
  TRY(conn.execute("INSERT OR IGNORE INTO knowledge_scenario_history(id,model_id,model_revision,request,result,"
                   "created_at,bundle_version,model_fingerprint) VALUES(?1,?2,?3,?4,?5,?6,?7,?8)",
                   scenario.id, model->id, static_cast<std::int64_t>(model->revision), request, result, now,
                   static_cast<std::int64_t>(corpus.version), fingerprint));
  TRY(tx.commit());
  return kn::impact_result_to_value(*outcome);
}

Result<json> list_history_under_budget(const std::vector<std::tuple<std::string, std::int64_t>>& listed,
                                       const HistoryEntry& entry, database::UnreadableRows unreadable) {
  std::uint64_t budget = kHistoryBudgetBytes;
  bool partial = false;
  bool stopped = false;
  json entries = json::array();
  // The 51st row is never read; its presence only tells that more exist. At i = 49 the test is 50
  // < 51 and the row is read, at i = 50 it is 51 < 51 and the loop ends.
  for (std::size_t i = 0; i < listed.size() && i + 1 < kHistoryListedRows; ++i) {
    const auto& [id, size] = listed[i];
    // Stops at the first analysis that does not fit instead of trying smaller ones after it. With
    // sizes of 5, 4 and 1 MiB, the first leaves 3 MiB, the second stops the loop and the third is
    // left out, so the listing has no silent gap.
    if (static_cast<std::uint64_t>(size) > budget) {
      partial = true;
      stopped = true;
      break;
    }
    // Charged before reading, so an unreadable entry uses up its share too.
    budget -= static_cast<std::uint64_t>(size);
    auto read = entry(id);
    // Only a Validation refusal is confined to its row; another kind, such as a storage failure,
    // ends the whole listing at the TRY below.
    if (!read && read.error().kind() == ErrorKind::Validation) {
      unreadable.add(id, read.error());
      continue;
    }
    entries.push_back(TRY(std::move(read)));
  }
  // Without a budget stop, 50 rows are the full history and 51 mean more remain.
  if (!stopped) partial = listed.size() == kHistoryListedRows;
  json out = json::object();
  out["entries"] = std::move(entries);
  out["historical"] = true;
  out["partial"] = partial;
  out["unreadable"] = unreadable.to_value();
  return out;
}

Result<json> knowledge_history(AppState& state) {
  auto scope = TRY(prelude(state));
  Connection& conn = scope.conn();
  // The cast makes length() count bytes, the unit of the budget, where a text would be counted in
  // characters. LIMIT must stay equal to kHistoryListedRows, or `partial` is computed wrongly. The
  // id settles the order of analyses made in the same second.
  const auto listed = TRY((conn.query_all<std::string, std::int64_t>(
      "SELECT id,length(CAST(request AS BLOB))+length(CAST(result AS BLOB)) FROM knowledge_scenario_history "
      "ORDER BY created_at DESC,id DESC LIMIT 51")));
  // Each request and result is fetched only when its turn comes, so texts beyond the budget are
  // not loaded. The lambda borrows `conn`, which the scope keeps for the whole listing.
  return list_history_under_budget(listed, [&](const std::string& id) -> Result<json> {
    auto [model_id, revision, request, result, created_at, bundle_version, model_fp] =
        TRY((conn.query_row<std::string, std::int64_t, std::string, std::string, std::int64_t, std::int64_t,
                            std::string>("SELECT model_id,model_revision,request,result,created_at,bundle_version,"
                                         "model_fingerprint FROM knowledge_scenario_history WHERE id=?1",
                                         id)));
    json entry = json::object();
    entry["bundleVersion"] = static_cast<std::uint64_t>(bundle_version);
    entry["createdAt"] = created_at;
    entry["id"] = id;
    entry["model"] = std::move(model_id);
    entry["modelFingerprint"] = std::move(model_fp);
    entry["request"] = TRY(stored_value(request));
    entry["result"] = TRY(stored_value(result));
    entry["revision"] = static_cast<std::uint64_t>(revision);
    return entry;
  }, database::UnreadableRows("knowledge_scenario_history", "—"));
}

}  // namespace qv::commands::knowledge
