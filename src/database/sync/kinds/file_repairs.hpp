#pragma once
// Three repairs of the push pass for the files of a project, in the caller's transaction:
// - a file whose source identity the platform purged is published again under a new id from the copy kept
//   here, and everything queued that named the old id (documents, chunks, what waits on them) follows;
// - queued operations that can no longer succeed are withdrawn (superseded): the chunks of purged files
//   nothing here needs any more, the documents deleted here before the platform ever accepted them, and the
//   documents the platform holds as deleted with their purged, unreferenced files. What waited on a
//   withdrawn operation is queued again on what that operation waited for.
// Every operation they queue goes through insert_outbox_operation; an unreadable stored request, state or
// document refuses the step with sync_invalid_error(), and the caller rolls the whole pass back.

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "domain/clock.hpp"

namespace qv::database {

// Each rejected "source_purged" chunk whose file an active document of its project still names (and no
// received version nor unsent plan does): a new source id, its chunks queued, the documents rewritten.
Status repair_purged_geo_sources(Connection& tx, const Clock& clock = system_clock());

// Withdraws the chunks of purged files no active document and no unsent plan names, and the operations of
// documents deleted here that the platform never accepted.
Status repair_project_document_sources(Connection& tx, const Clock& clock = system_clock());

// Withdraws the operations of documents whose accepted state says deleted, and the chunks of their purged
// files that no active document and no local plan of the project names.
Status repair_project_document_bases(Connection& tx, const Clock& clock = system_clock());

// The two withdrawals above, in that order, the second reading the outbox again only when the first changed it.
Status repair_project_documents(Connection& tx, const Clock& clock = system_clock());

}  // namespace qv::database
