// The project-knowledge search over the documentary fields of a project's active plans, and the opening
// of a plan found, only while its stored text is still the one searched.

#include "commands/geo/geo.hpp"
#include "database/sql/unreadable_rows.hpp"
#include "domain/encoding.hpp"
#include "domain/json/member.hpp"
#include "guards/project_access.hpp"
#include "guards/scope.hpp"
#include "knowledge/geo_fields.hpp"
#include "knowledge/text_rules.hpp"

namespace qv::commands::geo {
namespace {

using database::Connection;
using nlohmann::json;

// Answers two actions through project_knowledge_geo: a search that gathers matching fields from
// the project's plans, and the opening of one plan. The two are tied by a hash: search hands the
// SHA-256 of each plan's stored text to the field extraction, and open_plan returns a plan only if
// its text still has the hash the caller gives. Both check project access before reading and again
// before answering. Both also put the parsed document through is_eligible, so a row whose document
// names another id or project is refused.
constexpr std::size_t kMaxScannedPlans = 100;
// Used in two ways: search applies it to the sum of the texts it reads, open_plan to one text.
// Exactly 16,777,216 bytes still passes.
constexpr std::size_t kMaxScannedBytes = 16'777'216;

// One answer serves a rejected query, a missing or changed plan and an unknown action, so the
// caller cannot tell these cases apart.
AppError refused() { return AppError::validation(kPlanChangedMessage); }

using ::qv::json::member;

// An active plan of the project stored under `id`.
bool is_eligible(const json& plan, std::string_view project_id, std::string_view id) {
  const json* schema = member(plan, "schema");
  const json* project = member(plan, "projectId");
  const json* plan_id = member(plan, "id");
  const auto is_true = [](const json* v) { return v && v->is_boolean() && v->get<bool>(); };
  // The document must agree with the row it came from. A missing "deleted" or "archived" counts as
  // false, and only a JSON true excludes the plan.
  return plan.is_object() && schema && schema->is_number_integer() && *schema == 1 && project && project->is_string() &&
         project->get_ref<const std::string&>() == project_id && plan_id && plan_id->is_string() &&
         plan_id->get_ref<const std::string&>() == id && !is_true(member(plan, "deleted")) &&
         !is_true(member(plan, "archived"));
}

Status require_accessible(Connection& conn, std::string_view project_id, const Clock& clock) {
  return guards::require_project_access(conn, project_id, clock);
}

// A plan whose stored document does not read is counted among the project's plans (the search then says it is
// partial) and never fails the statement.
constexpr std::string_view kActivePlans =
    "project_id=?1 AND CASE WHEN json_valid(document_json) THEN COALESCE(json_extract(document_json,'$.deleted'),0)"
    "<>1 AND COALESCE(json_extract(document_json,'$.archived'),0)<>1 ELSE 1 END";

Result<json> search(Connection& conn, const std::string& project_id, const std::string& query, const Clock& clock) {
  TRY(require_accessible(conn, project_id, clock));
  if (!::qv::knowledge::check_search_text(query)) return fail(refused());
  // Counted without the scan limit, so that it can be compared with the number of plans really
  // examined.
  const auto total = TRY(conn.query_row<std::int64_t>(
      "SELECT count(*) FROM geo_plans WHERE " + std::string(kActivePlans), project_id));
  json items = json::array();
  std::size_t bytes = 0;
  std::int64_t examined = 0;
  bool partial = false;
  bool stopped = false;
  std::optional<AppError> failure;
  TRY(conn.query("SELECT id,document_json FROM geo_plans WHERE " + std::string(kActivePlans) +
                     " ORDER BY updated_at DESC,id LIMIT " + std::to_string(kMaxScannedPlans),
                 project_id, [&](database::Row& row) -> Status {
                   // Once the scan has stopped or failed, the remaining rows are passed over; a
                   // failure is reported after the query ends.
                   if (stopped || failure) return {};
                   const std::string id = TRY(row.get<std::string>(0));
                   // One plan that does not read leaves the others searched: it stays unexamined, so the
                   // answer is partial.
                   const auto stored = database::stored_text(row, 1);
                   if (!stored) return {};
                   const std::string& text = *stored;
                   bytes += text.size();
                   // The plan that crosses the limit is not searched, and no later plan is tried,
                   // even one small enough to fit.
                   if (bytes > kMaxScannedBytes) {
                     partial = true;
                     stopped = true;
                     return {};
                   }
                   auto plan = qv::json::parse(text);
                   if (!plan || !plan->is_object()) return {};
                   if (!is_eligible(*plan, project_id, id)) {
                     failure = refused();
                     return {};
                   }
                   // The hash covers the stored text itself, not the parsed plan written out
                   // again, because open_plan hashes the stored text too.
                   auto found = ::qv::knowledge::geo_documentary_fields(*plan, project_id, id, sha256_hex(text), query);
                   if (!found) {
                     failure = refused();
                     return {};
                   }
                   // Filling the list exactly is not partial; only items left out make it so.
                   if (found->truncated || items.size() + found->items.size() > ::qv::knowledge::kGeoFieldsMaxItems) {
                     partial = true;
                   }
                   for (auto& item : found->items) {
                     if (items.size() == ::qv::knowledge::kGeoFieldsMaxItems) break;
                     items.push_back(std::move(item));
                   }
                   // Plans read after the list is full still count as examined.
                   ++examined;
                   return {};
                 }));
  if (failure) return fail(std::move(*failure));
  TRY(guards::require_project_access(conn, project_id, clock));
  // Catches the plans left out by the row limit as well as the unreadable ones: with 120 active
  // plans at most 100 are examined, and 100 differs from 120.
  if (examined != total) partial = true;
  return json{{"items", std::move(items)},
              {"totalArchives", total},
              {"indexedArchives", examined},
              {"partial", partial},
              {"pipeline", ::qv::knowledge::kGeoFieldsPipeline},
              {"limitations", json::array({kSearchLimitationSources, kSearchLimitationDecisions})}};
}

Result<json> open_plan(Connection& conn, const std::string& project_id, const std::string& plan_id,
                       const std::string& expected_sha, const Clock& clock) {
  TRY(require_accessible(conn, project_id, clock));
  auto text = TRY(conn.query_optional<std::string>("SELECT document_json FROM geo_plans WHERE project_id=?1 AND id=?2",
                                                   project_id, plan_id));
  // The size is tested before the hash, so an oversized text is not hashed.
  if (!text || text->size() > kMaxScannedBytes || sha256_hex(*text) != expected_sha) return fail(refused());
  auto plan = qv::json::parse(*text);
  if (!plan || !is_eligible(*plan, project_id, plan_id)) return fail(refused());
  TRY(guards::require_project_access(conn, project_id, clock));
  return std::move(*plan);
}

}  // namespace

Result<json> project_knowledge_geo(AppState& state, std::string project_id, std::string action,
                                   std::optional<std::string> query, std::optional<std::string> plan_id,
                                   std::optional<std::string> expected_sha) {
  auto scope = TRY(guards::enter(state));
  Connection& conn = scope.conn();
  // An action without its arguments falls through to the refusal: "search" needs a query, "plan"
  // needs both an id and a hash.
  if (action == "search" && query) return search(conn, project_id, *query, scope.clock());
  if (action == "plan" && plan_id && expected_sha) {
    return open_plan(conn, project_id, *plan_id, *expected_sha, scope.clock());
  }
  return fail(refused());
}

}  // namespace qv::commands::geo
