// The users' NS1 material requests: save under an optimistic revision, mark deleted, delete an archived PDF.

#include <limits>
#include <utility>

#include "commands/ns1/actions.hpp"
#include "commands/ns1/members.hpp"
#include "commands/ns1/ns1.hpp"
#include "guards/editable_project.hpp"
#include "domain/helpers.hpp"
#include "domain/time.hpp"
#include "protocol/ns1/rules.hpp"

namespace qv::commands::ns1 {

namespace pn = protocol::ns1;
using nlohmann::json;

namespace {

// Saving runs its checks in a fixed order (readable data, owner, deletion mark, editable project,
// lines) and only then writes the row, guarded by the revision the caller last saw. Deleting a
// request removes nothing: it records a mark in ns1_deleted_requests, and save_request looks for
// that mark to refuse later saves. Deleting an export does remove its row, after the owner has
// been found through the revision and its request.
std::string request_time_text(const ProcessState& process) { return time::format_rfc3339(process.clock().wall()); }

}  // namespace

Result<json> save_request(const Action& a) {
  auto read = pn::request_from_value(a.data);
  if (!read) return fail(invalid(kBadRequestMessage));
  pn::Request request = std::move(*read);
  TRY(ns1_request_owner(a.conn, a.session, request));
  if (!request.id.empty()) {
    const bool deleted = TRY(a.conn.query_row<bool>(
        "SELECT EXISTS(SELECT 1 FROM ns1_deleted_requests WHERE request_id=?1)", request.id));
    if (deleted) return fail(invalid(kDeletedRequestMessage));
  }
  if (request.project_id) TRY(guards::require_editable_project(a.conn, *request.project_id, a.process.clock()));
  // With false a draft may keep a row that is no longer usable or not in the active version, as
  // long as its version is still published.
  TRY(check_request_lines(a.conn, request, false));

  const std::string now = request_time_text(a.process);
  if (!request.id.empty()) {
    const std::int64_t given = request.revision;
    // Adding 1 to the largest value would overflow a signed integer, so that revision is refused
    // first.
    if (given == std::numeric_limits<std::int64_t>::max()) return fail(invalid(kRequestConflictMessage));
    request.revision = given + 1;
    // The old revision in the WHERE makes check and write one step. With 4 stored, a save giving 4
    // writes 5; a second save still giving 4 changes no row and is a conflict, as is an unknown
    // id.
    const auto changed = TRY(a.conn.execute(
        "UPDATE ns1_requests SET project_id=?1,company_id=?2,revision=?3,payload=?4,updated_at=?5 WHERE id=?6 AND "
        "revision=?7",
        request.project_id, request.company_id, request.revision, pn::to_text(request), now, request.id, given));
    if (changed != 1) return fail(invalid(kRequestConflictMessage));
  } else {
    // The id and revision are set before pn::to_text, so the payload is made from the completed
    // request; a revision sent with a new request is ignored.
    request.id = new_id();
    request.revision = 1;
    TRY(a.conn.execute("INSERT INTO ns1_requests VALUES(?1,?2,?3,?4,1,?5,?6)", request.id, a.session.id,
                       request.project_id, request.company_id, pn::to_text(request), now));
  }
  return pn::to_value(request);
}

Result<json> delete_request(const Action& a) {
  const std::string id = text_member(a.data, "id");
  const std::string payload = TRY(a.conn.query_row<std::string>("SELECT payload FROM ns1_requests WHERE id=?1", id));
  auto stored = pn::request_from_text(payload);
  if (!stored) return fail(invalid(kUnreadableStoredMessage));
  stored->id = id;  // the owner is looked up by the row's own id
  TRY(ns1_request_owner(a.conn, a.session, *stored));
  TRY(a.conn.execute("INSERT OR IGNORE INTO ns1_deleted_requests(request_id,actor,deleted_at) VALUES(?1,?2,?3)", id,
                     a.session.id, request_time_text(a.process)));
  return json::object();
}

Result<json> delete_export(const Action& a) {
  if (a.session.role == Role::Reader) return fail(AppError::forbidden(kExportReadOnlyMessage));
  const std::string id = text_member(a.data, "id");
  const std::string owner = TRY(a.conn.query_row<std::string>(
      "SELECT q.owner FROM ns1_exports e JOIN ns1_request_revisions r ON r.id=e.request_revision JOIN ns1_requests q "
      "ON q.id=r.request_id WHERE e.id=?1",
      id));
  if (owner != a.session.id && a.session.role != Role::Admin) return fail(AppError::forbidden(kPrivateExportMessage));
  TRY(a.conn.execute("DELETE FROM ns1_exports WHERE id=?1", id));
  return json::object();
}

}  // namespace qv::commands::ns1
