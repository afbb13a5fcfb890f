// The life of an NS1 catalogue version: import, review, repair, cancel and delete of drafts, publication
// (materials and published rows) and the choice of the active version.

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <utility>

#include "commands/ns1/actions.hpp"
#include "commands/ns1/members.hpp"
#include "commands/ns1/ns1.hpp"
#include "commands/references/library.hpp"
#include "domain/closed_set.hpp"
#include "domain/helpers.hpp"
#include "domain/json/uuid.hpp"
#include "domain/text.hpp"
#include "domain/time.hpp"
#include "protocol/ns1/rules.hpp"
#include "router/router.hpp"

namespace qv::commands::ns1 {

namespace pn = protocol::ns1;
using database::Connection;
using nlohmann::json;

namespace {

// The statuses of an extracted version, as stored; read once into this.
enum class VersionStatus : std::uint8_t { kDraft, kPublished, kCancelled };
// Kept in the order of the enumerators, since a word is matched to its status through this array.
// A new status needs its entry in both places.
constexpr std::array<std::string_view, 3> kVersionStatusWords = {"draft", "published", "cancelled"};
std::optional<VersionStatus> version_status(std::string_view word) {
  return word_in<VersionStatus>(word, kVersionStatusWords);
}

// A version that may still be deleted: one never published.
bool deletable(std::string_view word) {
  // A status word outside the set counts as not deletable, so a row that cannot be understood is
  // kept.
  const auto status = version_status(word);
  if (!status) return false;
  switch (*status) {
    case VersionStatus::kDraft:
    case VersionStatus::kCancelled:
      return true;
    case VersionStatus::kPublished:
      return false;
  }
  // Reached only by a value outside the enumerators. The switch has no default, which lets a
  // compiler warn when a new status is not handled.
  return false;
}

// An extraction written as its stored payload may hold what one request may carry, no more.
constexpr std::size_t kMaxPayloadBytes = router::kMaxRequestBytes;

std::string now_text(const ProcessState& process) { return time::format_rfc3339(process.clock().wall()); }

// Clamps before narrowing, as a bare cast would wrap: -1 would become 4294967295 pages and
// 4294967296 would become 0. Here they give 0 and 4294967295.
std::uint32_t page_count(std::int64_t pages) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(pages, 0, std::numeric_limits<std::uint32_t>::max()));
}

// Numbers the extractions of one file, whatever their edition or status. A file with revisions 1
// and 2 gets 3 next, and a file with none gets 1, because coalesce turns the null maximum into 0.
Result<std::int64_t> next_extraction_revision(Connection& conn, std::string_view file_id) {
  return TRY(conn.query_row<std::int64_t>(
      "SELECT coalesce(max(extraction_revision),0)+1 FROM ns1_versions WHERE file_id=?1", file_id));
}

// `revision` here is the extraction's number within its file. The row's own revision column is a
// separate edit counter that starts at 1 and that review_version raises. A new version is a draft
// in the single catalogue 'ns1'.
Status insert_version(Connection& conn, const Action& a, std::string_view id, std::string_view edition,
                      std::string_view file, std::string_view sha, std::string_view snapshot, std::int64_t revision,
                      std::string_view payload, std::string_view policy) {
  TRY(conn.execute(
      "INSERT INTO ns1_versions(id,catalog_id,edition_id,file_id,source_sha,source_snapshot,extraction_revision,"
      "status,revision,payload,policy,created_by,created_at) VALUES(?1,'ns1',?2,?3,?4,?5,?6,'draft',1,?7,?8,?9,?10)",
      id, edition, file, sha, snapshot, revision, payload, policy, a.session.id, now_text(a.process)));
  return {};
}

// The catalogue row itself is expected to exist; an empty result means that no version is active
// yet.
Result<std::optional<std::string>> active_version(Connection& conn) {
  return TRY(conn.query_row<std::optional<std::string>>("SELECT active_version FROM ns1_catalogs WHERE id='ns1'"));
}

}  // namespace

// Creates a draft from an extraction sent by the client. The optional token makes the call
// repeatable: a second call with the same token answers with the version the first one made.
// Without a token, a successful call adds another draft.
Result<json> import_version(const Action& a) {
  TRY(require_ns1_admin(a.session, a.process));
  const std::string token = text_member(a.data, "token");
  if (!token.empty()) {
    if (!qv::json::Uuid::parse(token)) return fail(invalid(kBadTokenMessage));
    auto known = TRY(a.conn.query_optional<std::string>("SELECT version_id FROM ns1_import_tokens WHERE token=?1", token));
    // Answered before the rest of the request is read, so a retry succeeds without its extraction
    // being validated again.
    if (known) return json{{"id", std::move(*known)}, {"resumed", true}};
  }

  const std::string edition = text_member(a.data, "edition");
  const std::string file = text_member(a.data, "file");
  auto [file_sha, pages, snapshot] = TRY(references::edition_file_citation(a.conn, edition, file));
  const json& sha = member(a.data, "sha");
  // The extraction must come from the very file the library holds. The type is tested first
  // because get_ref throws on a value that is not a string.
  if (!sha.is_string() || sha.get_ref<const std::string&>() != file_sha) return fail(invalid(kSourceShaMessage));

  auto extraction = pn::extraction_from_value(member(a.data, "extraction"));
  if (!extraction) return fail(invalid(kBadExtractionMessage));
  TRY(pn::validate_ns1_extraction(*extraction, page_count(pages), kMaxPayloadBytes));
  // An imported extraction is never qualified, nor tied to earlier materials.
  for (pn::Row& row : extraction->rows) {
    // Whatever the client claims is cleared, so the flag that publication checks has to be set
    // through review_version, which demands the qualification right.
    row.qualified = false;
    row.identity.reset();
  }
  auto policy = pn::policy_from_value(member(a.data, "policy"));
  if (!policy) return fail(invalid(kBadPolicyMessage));
  TRY(pn::check_policy(*policy));

  const std::string id = new_id();
  // The number is read and used within the command's transaction, so no other import can take it
  // in between.
  const std::int64_t revision = TRY(next_extraction_revision(a.conn, file));
  TRY(insert_version(a.conn, a, id, edition, file, file_sha, snapshot, revision, pn::to_text(*extraction),
                     pn::to_text(*policy)));
  // Recorded with the version in the same transaction: if either insert fails, neither remains,
  // and the token stays free for a retry.
  if (!token.empty()) TRY(a.conn.execute("INSERT INTO ns1_import_tokens(token,version_id) VALUES(?1,?2)", token, id));
  return json{{"id", id}};
}

// Replaces a draft's extraction under an optimistic check: the caller names the revision it
// edited, and the write succeeds only if that is still the stored one.
Result<json> review_version(const Action& a) {
  TRY(require_ns1_admin(a.session, a.process));
  TRY(require_qualification_right(a.conn, a.session, a.process));
  const std::string id = text_member(a.data, "id");
  // A missing revision becomes 0, which matches no version since the counter starts at 1, so it
  // ends as a conflict.
  const std::int64_t revision = integer_member(a.data, "revision").value_or(0);
  // The file's pages are the library's: two lookups by key where one join was.
  auto [payload, status, file_id] = TRY((a.conn.query_row<std::string, std::string, std::string>(
      "SELECT payload,status,file_id FROM ns1_versions WHERE id=?1", id)));
  const std::int64_t pages = TRY(references::reference_file_pages(a.conn, file_id));
  // An unknown status word gives an empty optional, which differs from kDraft, so it is refused as
  // well.
  if (version_status(status) != VersionStatus::kDraft) return fail(invalid(kNotEditableMessage));
  auto stored = pn::extraction_from_text(payload);
  if (!stored) return fail(invalid(kUnreadableStoredMessage));
  auto next = pn::extraction_from_value(member(a.data, "extraction"));
  if (!next) return fail(invalid(kBadExtractionMessage));
  TRY(pn::validate_ns1_extraction(*next, page_count(pages), kMaxPayloadBytes));
  // The new extraction has to be valid in itself and also an acceptable successor of the stored
  // one, which is why the old payload is parsed first.
  TRY(pn::check_review(*stored, *next));
  // Without this test, revision + 1 would overflow, which is undefined for a signed integer.
  if (revision == std::numeric_limits<std::int64_t>::max()) return fail(invalid(kReviewConflictMessage));
  // If two reviewers both start from revision 4, the first write stores 5 and the second finds no
  // row at 4, so `changed` is 0 and it gets the conflict message instead of overwriting the first.
  const auto changed = TRY(a.conn.execute(
      "UPDATE ns1_versions SET payload=?1,revision=?2 WHERE id=?3 AND revision=?4 AND status='draft'",
      pn::to_text(*next), revision + 1, id, revision));
  if (changed != 1) return fail(invalid(kReviewConflictMessage));
  return json{{"revision", revision + 1}};
}

// Leaves the version it starts from untouched and stores the corrected extraction as a new draft
// of the same file. The source, its hash and snapshot and the policy are copied from the parent,
// whose status is not examined, so a published version can be repaired too.
Result<json> repair_version(const Action& a) {
  TRY(require_ns1_admin(a.session, a.process));
  TRY(require_qualification_right(a.conn, a.session, a.process));
  const std::string id = text_member(a.data, "id");
  auto [edition, file, sha, snapshot, policy] =
      TRY((a.conn.query_row<std::string, std::string, std::string, std::string, std::string>(
          "SELECT edition_id,file_id,source_sha,source_snapshot,policy FROM ns1_versions WHERE id=?1", id)));
  const std::int64_t pages = TRY(references::reference_file_pages(a.conn, file));
  const std::string reason = text_member(a.data, "reason");
  if (!text::is_non_blank(reason)) return fail(invalid(kReasonMessage));
  auto extraction = pn::extraction_from_value(member(a.data, "extraction"));
  if (!extraction) return fail(invalid(kBadRepairMessage));
  TRY(pn::validate_ns1_extraction(*extraction, page_count(pages), kMaxPayloadBytes));
  // Overwrites whatever extractor the client sent, so that the payload records which version it
  // came from and why.
  extraction->extractor = "manual-layout-1; parent=" + id + "; " + reason;
  // The corrected rows must be qualified again before publication. Unlike an import, a repair
  // keeps their identities, so they can stay tied to existing materials.
  for (pn::Row& row : extraction->rows) row.qualified = false;

  const std::string version = new_id();
  const std::int64_t revision = TRY(next_extraction_revision(a.conn, file));
  TRY(insert_version(a.conn, a, version, edition, file, sha, snapshot, revision, pn::to_text(*extraction), policy));
  return json{{"id", version}};
}

// Only a draft is cancelled; any other id, a version already published or cancelled or one that does not
// exist, is answered as done with nothing changed: the version is out of the drafts either way.
Result<json> cancel_version(const Action& a) {
  TRY(require_ns1_admin(a.session, a.process));
  const std::string id = text_member(a.data, "id");
  TRY(a.conn.execute("UPDATE ns1_versions SET status='cancelled' WHERE id=?1 AND status='draft'", id));
  return json::object();
}

Result<json> delete_version(const Action& a) {
  TRY(require_ns1_admin(a.session, a.process));
  const std::string id = text_member(a.data, "id");
  const std::string status = TRY(a.conn.query_row<std::string>("SELECT status FROM ns1_versions WHERE id=?1", id));
  if (!deletable(status)) return fail(invalid(kPublishedDeleteMessage));
  // The tokens go with the version. A token left behind would make import_version answer a retry
  // with the id of a deleted version.
  TRY(a.conn.execute("DELETE FROM ns1_import_tokens WHERE version_id=?1", id));
  TRY(a.conn.execute("DELETE FROM ns1_versions WHERE id=?1", id));
  return json::object();
}

// Turns a qualified draft into the active version by writing its material rows out for search.
// Materials and rows are inserted one by one, so a refusal midway relies on the command's
// transaction to undo those already written.
Result<json> publish_version(const Action& a) {
  TRY(require_ns1_admin(a.session, a.process));
  TRY(require_qualification_right(a.conn, a.session, a.process));
  const std::string id = text_member(a.data, "id");
  auto [payload, status, stored_revision] = TRY((a.conn.query_row<std::string, std::string, std::int64_t>(
      "SELECT payload,status,revision FROM ns1_versions WHERE id=?1", id)));
  const auto revision = integer_member(a.data, "revision");
  // The caller must name the stored revision, so that what is published is the content it last saw
  // and not a later review.
  if (version_status(status) != VersionStatus::kDraft || !revision || *revision != stored_revision) return fail(invalid(kNotPublishableMessage));
  auto extraction = pn::extraction_from_text(payload);
  if (!extraction) return fail(invalid(kUnreadableStoredMessage));
  TRY(pn::check_extraction_qualified(*extraction));

  const auto active = TRY(active_version(a.conn));
  // The first publication has nothing to be compared with; later ones need an explicit true.
  if (active) {
    const json& reviewed = member(a.data, "comparisonReviewed");
    if (!reviewed.is_boolean() || !reviewed.get<bool>()) return fail(invalid(kComparisonMessage));
  }
  // Holds the materials already claimed in this publication, so that two rows cannot be tied to
  // the same one.
  std::set<std::string> identities;
  for (const pn::Row& row : extraction->rows) {
    // Rows of other kinds stay in the version's payload and are not written to ns1_rows.
    if (row.kind != "material") continue;
    const std::string_view marker = pn::cell_at(row, 2);
    // A marker already present in the active version suggests the same material. The row must then
    // either name its identity or carry a review note; a note made only of spaces does not count.
    if (active && !row.identity && !text::is_non_blank(row.review_note)) {
      const bool known = TRY(a.conn.query_row<bool>(
          "SELECT EXISTS(SELECT 1 FROM ns1_rows WHERE version_id=?1 AND marker=?2)", *active, marker));
      if (known) return fail(invalid(kKnownMarkerMessage));
    }
    std::string material;
    if (row.identity) {
      const bool exists = TRY(a.conn.query_row<bool>(
          "SELECT EXISTS(SELECT 1 FROM ns1_materials WHERE id=?1 AND catalog_id='ns1')", *row.identity));
      // insert reports false for an identity seen earlier in this loop, so one test refuses both a
      // repeated material and one the catalogue does not hold.
      if (!identities.insert(*row.identity).second || !exists) return fail(invalid(kIdentityMessage));
      material = *row.identity;
    } else {
      // A row without an identity starts a new material, whose id later versions can name to stay
      // tied to it.
      material = new_id();
      TRY(a.conn.execute("INSERT INTO ns1_materials(id,catalog_id) VALUES(?1,'ns1')", material));
    }
    std::string joined;
    for (std::size_t i = 0; i < row.cells.size(); ++i) {
      // The space keeps neighbouring cells apart: "ab" and "cd" give "ab cd", while joining them
      // directly would create the word "abcd" in the search text.
      if (i) joined.push_back(' ');
      joined += row.cells[i];
    }
    // Cells 0, 1, 2 and 4 fill the designation, ns1, marker and code columns, so a change in the
    // order of the cells must be followed here. The whole row is also kept as its payload.
    TRY(a.conn.execute(
        "INSERT INTO ns1_rows(id,version_id,material_id,source_key,designation,ns1,marker,code,family,search_text,"
        "payload) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11)",
        new_id(), id, material, row.key, pn::cell_at(row, 0), pn::cell_at(row, 1), marker, pn::cell_at(row, 4),
        row.family, normalize_ns1_search_text(joined), pn::to_text(row)));
  }
  TRY(a.conn.execute("UPDATE ns1_versions SET status='published' WHERE id=?1", id));
  // Only the pointer moves. The version that was active keeps its published status and its rows,
  // which is what lets rollback_version return to it.
  TRY(a.conn.execute("UPDATE ns1_catalogs SET active_version=?1 WHERE id='ns1'", id));
  return json{{"id", id}};
}

// Makes any published version the active one, older or newer, by moving the catalogue's pointer.
// No rows are rewritten, since publication already stored them for that version.
Result<json> rollback_version(const Action& a) {
  TRY(require_ns1_admin(a.session, a.process));
  TRY(require_qualification_right(a.conn, a.session, a.process));
  const std::string id = text_member(a.data, "id");
  const bool published = TRY(a.conn.query_row<bool>(
      "SELECT EXISTS(SELECT 1 FROM ns1_versions WHERE id=?1 AND status='published')", id));
  // A draft, a cancelled version and an unknown id get the same refusal, so the pointer cannot be
  // set to a version whose rows were not written.
  if (!published) return fail(invalid(kUnknownPublicationMessage));
  TRY(a.conn.execute("UPDATE ns1_catalogs SET active_version=?1 WHERE id='ns1'", id));
  return json::object();
}

}  // namespace qv::commands::ns1
