#pragma once
// The local search of the cached procedure documents and what it keeps of each cached revision. A search takes
// the lower-cased pieces of three bytes or more of the query (stop words aside) and looks for each of them in
// the lower-cased text of every checked block without an issue, headed by its document's reference and title
// and its section's title. What a block gives a search does not depend on the query: its text and its hit are
// written beside the cached revision (auxiliary/procedure_search.sql) in the revision's own transaction, and
// dropped with it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "reference_protocol/procedure/document.hpp"
#include "reference_protocol/procedure/manifest.hpp"

namespace qv::database::procedure_cache {

namespace proc = qv::reference_protocol::procedure;

// The terms of a query: at most 20 lower-cased pieces cut at every character that is neither a letter, a digit
// nor "-", of three bytes or more, stop words left out.
std::vector<std::string> procedure_search_terms(std::string_view query);

// A block a search may find: the text it looks into and the hit it answers.
struct SearchableBlock {
  std::string haystack;
  nlohmann::json hit;
};
// The blocks of a document a search may find (checked, without an issue, their branch conditions found within
// 16 steps), in section and block order.
std::vector<SearchableBlock> searchable_blocks(const proc::Document& document);

// How many of the terms the text holds.
std::size_t terms_found(std::string_view haystack, const std::vector<std::string>& terms);
// A block holding `found` of the `terms` is a hit when it holds one and at least half of them, or when its
// document's reference is one of the terms.
bool is_search_hit(std::size_t found, std::size_t terms, bool reference_is_term);
// The document's reference as the terms are compared with it.
std::string lower_reference(const proc::Document& document);

// Writes what the search keeps of a cached revision, replacing what it kept (inside the caller's transaction).
Status index_cached_procedure(Connection& conn, std::string_view revision_id, const proc::Document& document);
// Indexes every cached revision the search keeps nothing of (cached before the index existed, or changed
// since); a stored document that does not read is marked so, and the search refuses it as reading it would.
Status index_unindexed_procedures(Connection& conn);

// What the search keeps of one cached revision; none when it keeps nothing of it.
struct IndexedRevision {
  enum class Mode { kUnreadable = 0, kKept = 1, kWhole = 2 };
  std::int64_t key = 0;
  Mode mode = Mode::kUnreadable;
  std::string reference;                    // lower-cased
  std::optional<std::string> effective_at;  // RFC 3339
};
// The stamp of the stored catalogue and of what is kept of the revisions: a new one at every change of either.
Result<Blob> procedure_search_stamp(Connection& conn);
// What the search keeps of every cached revision, by revision id.
Result<std::map<std::string, IndexedRevision, std::less<>>> indexed_revisions(Connection& conn);

// Every kept block that may hold one of the terms (all of those that do, maybe a few more), with its revision's
// key, its position (ascending in section and block order within the revision) and its text.
using CandidateVisitor = std::function<void(std::int64_t key, std::int64_t position, std::string_view haystack)>;
Status visit_candidate_blocks(Connection& conn, const std::vector<std::string>& terms, const CandidateVisitor& visit);
// The hits kept blocks answer, in the order of their positions.
Result<std::vector<nlohmann::json>> kept_block_hits(Connection& conn, const std::vector<std::int64_t>& positions);

}  // namespace qv::database::procedure_cache
