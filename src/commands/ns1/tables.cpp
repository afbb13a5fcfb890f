// A project's NS1 requests, children first: exports, lines and revisions, deletion marks, the requests.

#include "commands/ns1/tables.hpp"

namespace qv::commands::ns1 {
namespace {

constexpr database::Sql kPurge[] = {
    "DELETE FROM ns1_exports WHERE request_revision IN(SELECT v.id FROM ns1_request_revisions v JOIN ns1_requests r ON "
    "r.id=v.request_id WHERE r.project_id=?1)",
    "DELETE FROM ns1_request_lines WHERE revision_id IN(SELECT v.id FROM ns1_request_revisions v JOIN ns1_requests r "
    "ON r.id=v.request_id WHERE r.project_id=?1)",
    "DELETE FROM ns1_request_revisions WHERE request_id IN(SELECT id FROM ns1_requests WHERE project_id=?1)",
    "DELETE FROM ns1_deleted_requests WHERE request_id IN(SELECT id FROM ns1_requests WHERE project_id=?1)",
    "DELETE FROM ns1_requests WHERE project_id=?1",
};

}  // namespace

database::ProjectTables project_tables() { return {.purge = kPurge}; }

}  // namespace qv::commands::ns1
