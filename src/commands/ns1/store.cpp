// The checks the NS1 actions, reads and export share: rights, the request owner rule, the request line check
// against the published catalogue, and the reading of stored JSON.

#include <utility>

#include "commands/ns1/members.hpp"
#include "commands/ns1/ns1.hpp"
#include "commands/projects/store.hpp"
#include "commands/references/library.hpp"
#include "domain/json/json.hpp"
#include "guards/guards.hpp"
#include "protocol/ns1/rules.hpp"

namespace qv::commands::ns1 {

namespace pn = protocol::ns1;
using database::Connection;
using nlohmann::json;

// Reads values out of loosely typed JSON and applies the rights and catalogue checks that the NS1
// commands call before they write. The member readers answer a missing or wrongly typed value with
// an empty result instead of an error, so the caller decides what absence means. The checks return
// a failure that TRY passes on. check_request_lines joins both sides: it reads each line's
// published row and returns it with its version's source, hash and policy, the same data
// checked_line_snapshot turns into text.
std::string text_member(const json& data, std::string_view key) {
  if (!data.is_object()) return {};
  auto it = data.find(key);
  if (it == data.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// The unsigned case is tested first because nlohmann::json also counts an unsigned value as an
// integer, and one above INT64_MAX would not fit the result. A fractional type such as 3.0 gives
// nullopt.
std::optional<std::int64_t> integer_member(const json& data, std::string_view key) {
  if (!data.is_object()) return std::nullopt;
  auto it = data.find(key);
  if (it == data.end()) return std::nullopt;
  if (it->is_number_unsigned()) {
    const auto u = it->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return std::nullopt;
}

// The reference points into `data` or to one shared null value, so `data` must outlive it.
const json& member(const json& data, std::string_view key) {
  static const json kAbsent;
  if (!data.is_object()) return kAbsent;
  auto it = data.find(key);
  return it == data.end() ? kAbsent : *it;
}

Result<json> parse_stored_json(std::string_view text) {
  auto value = qv::json::parse(text);
  if (!value) return fail(AppError::validation(kUnreadableStoredMessage));
  return std::move(*value);
}

// Written piece by piece, so the keys keep this order, where a default nlohmann::json object would
// sort them by name.
std::string checked_line_snapshot(const CheckedLine& line) {
  std::string out = "{\"row\":";
  out += pn::to_text(line.row);
  out += ",\"source\":";
  qv::json::append_json(out, line.source);
  out += ",\"version\":";
  qv::json::append_json(out, line.version);
  out += ",\"sha\":";
  qv::json::append_json(out, line.sha);
  out += ",\"policy\":";
  qv::json::append_json(out, line.policy);
  out += '}';
  return out;
}

// Both conditions must hold: the right alone does not admit a user who is not Admin.
Status require_ns1_admin(const SessionUser& session, ProcessState& process) {
  TRY(guards::require_right("references.edit", process));
  if (session.role != Role::Admin) return fail(AppError::forbidden(kAdminRequiredMessage));
  return {};
}

Status require_qualification_right(Connection& conn, const SessionUser& session, ProcessState& process) {
  TRY(guards::require_right("references.edit", process));
  if (!TRY(references::can_validate_references(conn, session, process)))
    return fail(AppError::forbidden(kQualificationMessage));
  return {};
}

// An empty id means a new request, open to any role but Reader. For a stored one, a missing row
// and another user's row give the same refusal, except to an Admin, who passes in both cases.
Status ns1_request_owner(Connection& conn, const SessionUser& session, const pn::Request& request) {
  if (session.role == Role::Reader) return fail(AppError::forbidden(kReadOnlyMessage));
  if (request.id.empty()) return {};
  const auto owner = TRY(conn.query_optional<std::string>("SELECT owner FROM ns1_requests WHERE id=?1", request.id));
  if (session.role == Role::Admin || (owner && *owner == session.id)) return {};
  return fail(AppError::forbidden(kOtherOwnerMessage));
}

namespace {

bool has_mark(const pn::Row& row, std::string_view mark) {
  for (const auto& m : row.marks)
    if (m == mark) return true;
  return false;
}

// One anomaly, one of the three marks or one uncertain cell is enough to rule a row out, even when
// it is qualified.
bool is_usable(const pn::Row& row) {
  if (!row.qualified || !row.anomalies.empty()) return false;
  if (has_mark(row, "npa") || has_mark(row, "plus_utilise") || has_mark(row, "annule")) return false;
  for (const auto& state : row.states)
    if (pn::cell_state(state) == pn::CellState::kUncertain) return false;
  return true;
}

}  // namespace

// The result holds one entry per request line, in the same order; the first line that fails
// refuses the whole request. `final` adds the stricter tests on top of those a draft must pass.
Result<std::vector<CheckedLine>> check_request_lines(Connection& conn, const pn::Request& request, bool final) {
  TRY(pn::check_request_limits(request));
  const auto active =
      TRY(conn.query_row<std::optional<std::string>>("SELECT active_version FROM ns1_catalogs WHERE id='ns1'"));
  std::vector<CheckedLine> checked;
  checked.reserve(request.lines.size());
  for (const pn::Line& line : request.lines) {
    if (line.installation_id) {
      // A request without a project cannot name an installation, since there is nothing it could
      // belong to.
      const bool ours = request.project_id &&
                        TRY(projects::is_project_installation(conn, *request.project_id, *line.installation_id));
      if (!ours) return fail(AppError::validation(kForeignInstallationMessage));
    }
    auto [payload, source, version, sha, policy] =
        TRY((conn.query_row<std::string, std::string, std::string, std::string, std::string>(
            "SELECT r.payload,v.source_snapshot,v.id,v.source_sha,v.policy FROM ns1_rows r JOIN ns1_versions v ON "
            "v.id=r.version_id WHERE r.id=?1 AND v.status='published'",
            line.row_id)));
    auto row = pn::row_from_text(payload);
    if (!row) return fail(AppError::validation(kUnreadableStoredMessage));
    if (final) {
      // Published is not enough here: a line from published version A passes as a draft, but is
      // refused as final once B is active, or when no version is.
      if (!active || *active != version) return fail(AppError::validation(kCatalogueChangedMessage));
      if (!is_usable(*row)) return fail(AppError::validation(kUnusableRowMessage));
      if (has_mark(*row, "hors_vuvu") && request.usage_context != "ratp_rer")
        return fail(AppError::validation(kOutsideVuvuMessage));
    }
    // Both parsed before the braces, whose members a refusal returned from inside would leave undestroyed.
    auto source_value = TRY(parse_stored_json(source));
    auto policy_value = TRY(parse_stored_json(policy));
    CheckedLine c{std::move(*row), std::move(source_value), std::move(version), std::move(sha), std::move(policy_value)};
    checked.push_back(std::move(c));
  }
  return checked;
}

}  // namespace qv::commands::ns1
