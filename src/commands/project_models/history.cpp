// The analysis history of project models and the clock guard of their publications.

#include <nlohmann/json.hpp>

#include "commands/knowledge/queries.hpp"
#include "commands/knowledge/release.hpp"
#include "commands/project_models/project_models.hpp"
#include "domain/json/json.hpp"

namespace qv::commands::project_models {
namespace kn = qv::knowledge;
namespace release = qv::commands::knowledge;
using database::Connection;
using nlohmann::json;

// Without a state row there is nothing to compare, and none is created here: the installation
// writes the first observation.
Status observe_project_model_clock(Connection& conn, std::string_view organization_id, std::string_view project_id,
                                   std::int64_t now) {
  auto last = TRY(conn.query_optional<std::int64_t>(
      "SELECT last_observed_at FROM project_model_state WHERE organization_id=?1 AND project_id=?2", organization_id,
      project_id));
  if (!last) return {};
  // With a tolerance of 60 and a last observation of 1000, a clock at 940 passes and one at 939 is
  // refused.
  if (now + release::kClockToleranceSeconds < *last) return fail(invalid(release::kClockBackMessage));
  // max() keeps the mark from going down: a clock at 950, tolerated against 1000, leaves 1000
  // stored. Otherwise repeated small steps back would each pass.
  TRY(conn.execute("UPDATE project_model_state SET last_observed_at=max(last_observed_at,?3) "
                   "WHERE organization_id=?1 AND project_id=?2",
                   organization_id, project_id, now));
  return {};
}

// Request and result are stored as the exact texts written here, and a scenario id stands for one
// analysis. Sending the same id again passes only if both texts and the bundle version are
// unchanged.
Status project_model_history_insert(Connection& conn, std::string_view organization_id, std::string_view project_id,
                                    const kn::Scenario& scenario, const kn::BindingOutcome& outcome,
                                    const kn::ProjectBundle& bundle, std::int64_t now) {
  std::string request;
  kn::scenario_to_text(scenario, request);
  std::string result;
  kn::write_binding_outcome(outcome, result);
  // The limit applies to both texts together, in bytes, and is checked before the transaction
  // opens.
  if (request.size() + result.size() > release::kAnalysisMaxBytes)
    return fail(invalid(release::kTooLargeAnalysisMessage));

  auto tx = TRY(conn.transaction());
  auto stored = TRY((conn.query_optional<std::string, std::string, std::int64_t>(
      "SELECT request,result,bundle_version FROM project_model_history WHERE organization_id=?1 AND project_id=?2 "
      "AND id=?3",
      organization_id, project_id, scenario.id)));
  if (stored) {
    const auto& [old_request, old_result, old_version] = *stored;
    // The result is compared too: the same scenario run after its proofs changed may give another
    // outcome, and then needs a new id.
    if (old_request != request || old_result != result || static_cast<std::uint64_t>(old_version) != bundle.version)
      return fail(invalid(release::kScenarioIdUsedMessage));
  }
  // OR IGNORE skips a row that breaks a uniqueness rule, so an identical repeat does not replace
  // the stored row or its creation time.
  TRY(conn.execute("INSERT OR IGNORE INTO project_model_history VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9)", organization_id,
                   project_id, scenario.id, outcome.binding_id, static_cast<std::int64_t>(bundle.version),
                   static_cast<std::int64_t>(bundle.reference_version), request, result, now));
  TRY(tx.commit());
  return {};
}

Result<json> list_project_model_history(Connection& conn, std::string_view organization_id,
                                        std::string_view project_id) {
  // Reads ids and sizes first, and the texts one entry at a time in the callback. The cast to BLOB
  // makes length() count bytes: "é" is one character but two bytes in UTF-8. The id settles the
  // order of entries created in the same second.
  const auto listed = TRY((conn.query_all<std::string, std::int64_t>(
      "SELECT id,length(CAST(request AS BLOB))+length(CAST(result AS BLOB)) FROM project_model_history "
      "WHERE organization_id=?1 AND project_id=?2 ORDER BY created_at DESC,id DESC LIMIT 51",
      organization_id, project_id)));
  return release::list_history_under_budget(listed, [&](const std::string& id) -> Result<json> {
    auto [request, result, bundle_version, reference_version, created_at] =
        TRY((conn.query_row<std::string, std::string, std::int64_t, std::int64_t, std::int64_t>(
            "SELECT request,result,bundle_version,reference_version,created_at FROM project_model_history "
            "WHERE organization_id=?1 AND project_id=?2 AND id=?3",
            organization_id, project_id, id)));
    auto request_value = qv::json::parse(request);
    auto result_value = qv::json::parse(result);
    // A stored text that no longer parses makes this entry an error, never a half-filled one.
    if (!request_value || !result_value) return fail(invalid(kUnavailableMessage));
    json entry = json::object();
    entry["bundleVersion"] = static_cast<std::uint64_t>(bundle_version);
    entry["createdAt"] = created_at;
    // Marks an entry read back from storage; a fresh run answers false under the same key.
    entry["historical"] = true;
    entry["id"] = id;
    entry["referenceVersion"] = static_cast<std::uint64_t>(reference_version);
    entry["request"] = std::move(*request_value);
    entry["result"] = std::move(*result_value);
    return entry;
  }, database::UnreadableRows("project_model_history", project_id));
}

}  // namespace qv::commands::project_models
