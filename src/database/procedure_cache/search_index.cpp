/*
 * Turns procedure documents into lower-case search texts with ready-made JSON hits, stores them
 * per revision, and reads them back for a search. Indexing keeps the verified blocks of a
 * document, or only marks the revision when its hits cannot be kept. A search splits the query
 * into terms, visits candidate blocks, counts the terms found in each, and fetches the JSON of the
 * chosen blocks at the end. Query and text go through the same lower-casing, without which plain
 * substring comparison would miss matches.
 */
#include "database/procedure_cache/search_index.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "database/sql/connection.hpp"
#include "domain/text.hpp"
#include "knowledge/text_rules.hpp"

namespace qv::database::procedure_cache {
namespace {

using nlohmann::json;

// Pieces beyond this number are ignored, which bounds the size of the full-text expression.
constexpr std::size_t kMaxTerms = 20;
// Bounds the walk up a block's conditions, and so also ends it when conditions refer to each other
// in a circle.
constexpr std::size_t kMaxConditionPath = 16;

bool stop_word(std::string_view w) {
  // Compared after lower-casing but with accents kept, hence both spellings of some words. Words
  // under three bytes need no entry, as procedure_search_terms drops them by length.
  static constexpr std::string_view kWords[] = {"les",         "des",         "une",        "sur",
                                                "mode",        "dans",        "pour",       "quel",
                                                "modes",       "quelle",      "cherche",    "recherche",
                                                "operatoire",  "opératoire",  "operatoires", "opératoires"};
  return std::find(std::begin(kWords), std::end(kWords), w) != std::end(kWords);
}

}  // namespace

// "Recherche le mode X-200 été" gives "x-200" and "été": "recherche" and "mode" are stop words and
// "le" is too short. Repeated words are kept as separate terms, and order follows the query.
std::vector<std::string> procedure_search_terms(std::string_view query) {
  const std::string lower = ::qv::knowledge::to_lower(query);
  std::vector<std::string> terms;
  std::string piece;
  auto flush = [&] {
    // The length is in bytes, so "né" passes with three bytes but two characters.
    // visit_candidate_blocks therefore counts characters again before it uses the index.
    if (piece.size() >= 3 && !stop_word(piece) && terms.size() < kMaxTerms) terms.push_back(piece);
    piece.clear();
  };
  for (std::size_t i = 0; i < lower.size();) {
    auto d = text::decode_utf8_at(lower, i);
    // A byte that does not decode counts as a separator of length one, so the loop still moves
    // forward on malformed input.
    const std::size_t len = d ? d->length : 1;
    if (d && (d->code == U'-' || ::qv::knowledge::is_alphanumeric(d->code))) {
      piece.append(lower, i, len);
    } else {
      flush();
    }
    i += len;
  }
  // The last word has no separator behind it and would be lost without this call.
  flush();
  return terms;
}

std::string lower_reference(const proc::Document& document) { return ::qv::knowledge::to_lower(document.reference); }

std::vector<SearchableBlock> searchable_blocks(const proc::Document& doc) {
  const std::string head = ::qv::knowledge::to_lower(doc.reference + " " + doc.title);
  // The keys are views into the document's own ids, so the map must not outlive it. With duplicate
  // ids try_emplace keeps the first block, and conditions resolve to that one.
  std::unordered_map<std::string_view, const proc::Block*> first_with_id;
  for (const auto& s : doc.sections)
    for (const auto& b : s.blocks) first_with_id.try_emplace(b.id, &b);

  std::vector<SearchableBlock> out;
  for (const auto& section : doc.sections) {
    // Every block's text starts with reference, title and section, for example "mo-12 pompe arrêt
    // " before the block itself, so a word of the title counts as found in each block.
    const std::string section_head = head + " " + ::qv::knowledge::to_lower(section.title) + " ";
    for (const auto& block : section.blocks) {
      // This test applies to the block being indexed; the blocks its conditions point to are not
      // tested for review or issue.
      if (block.review != proc::Review::kVerifie || block.issue) continue;
      json path = json::array();
      const proc::Block* current = &block;
      bool kept = true;
      while (current->condition) {
        // Checked while a condition is still open: a chain of exactly 16 is kept, a seventeenth
        // condition drops the block.
        if (path.size() == kMaxConditionPath) {
          kept = false;
          break;
        }
        auto parent = first_with_id.find(current->condition->block_id);
        if (parent == first_with_id.end()) {
          // A condition whose block cannot be found drops the block, because a hit shown without
          // its condition would read as if it held in all cases.
          kept = false;
          break;
        }
        // Conditions are listed from the nearest one outwards.
        path.push_back("Uniquement si la branche « " + parent->second->text + " » est réalisée avec le choix « " +
                       current->condition->choice + " »");
        current = parent->second;
      }
      if (!kept) continue;

      json hit = json::object();
      hit["blockId"] = block.id;
      hit["graphConditions"] = std::move(path);
      hit["page"] = block.source ? json(block.source->page) : json(nullptr);
      hit["procedureId"] = doc.procedure_id;
      hit["reference"] = doc.reference;
      hit["revisionId"] = doc.revision_id;
      hit["sectionId"] = section.id;
      hit["sourcePdfId"] = doc.source ? json(doc.source->sha256) : json(nullptr);
      // Only the displayed text is shortened; the search text below takes the whole block, so a
      // match may lie beyond what the hit shows.
      hit["text"] = std::string(text::first_chars(block.text, 1400));
      hit["title"] = doc.title;
      hit["version"] = doc.version;
      out.push_back(SearchableBlock{section_head + ::qv::knowledge::to_lower(block.text), std::move(hit)});
    }
  }
  return out;
}

std::size_t terms_found(std::string_view haystack, const std::vector<std::string>& terms) {
  std::size_t count = 0;
  // A term counts once however often it occurs in the text, but a term repeated in the query
  // counts each time.
  for (const auto& t : terms) count += haystack.find(t) != std::string_view::npos ? 1 : 0;
  return count;
}

bool is_search_hit(std::size_t found, std::size_t terms, bool reference_is_term) {
  // At least half the terms must be found: with three terms, two are enough (4 >= 3) and one is
  // not (2 < 3). A reference among the terms lifts that limit, yet one term must still be found.
  return found > 0 && (2 * found >= terms || reference_is_term);
}

Status index_cached_procedure(Connection& conn, std::string_view revision_id, const proc::Document& document) {
  // Blocks go before their document row, as the subquery needs that row to find them.
  TRY(conn.execute("DELETE FROM procedure_search_blocks WHERE document IN(SELECT key FROM procedure_search_documents "
                   "WHERE revision_id=?1)",
                   revision_id));
  TRY(conn.execute("DELETE FROM procedure_search_documents WHERE revision_id=?1", revision_id));
  const auto blocks = searchable_blocks(document);
  std::vector<std::string> hits;
  hits.reserve(blocks.size());
  try {
    // All hits are written out before the first insert, because the document row must already say
    // whether its blocks are kept.
    for (const auto& block : blocks) hits.push_back(block.hit.dump());
  } catch (const json::exception&) {
    // A text that is not UTF-8 cannot be kept as JSON: the search reads this revision whole, as before.
    hits.clear();
  }
  // After a failure hits is empty while blocks is not, so the sizes differ. A document with no
  // searchable block has 0 and 0 and counts as kept, with no block rows.
  const auto mode = hits.size() == blocks.size() ? IndexedRevision::Mode::kKept : IndexedRevision::Mode::kWhole;
  const std::int64_t key = TRY(conn.query_row<std::int64_t>(
      "INSERT INTO procedure_search_documents(revision_id,mode,reference,effective_at) VALUES(?1,?2,?3,?4) "
      "RETURNING key",
      revision_id, static_cast<std::int64_t>(mode), lower_reference(document), document.effective_at));
  if (mode != IndexedRevision::Mode::kKept) return {};
  for (std::size_t i = 0; i < blocks.size(); ++i)
    TRY(conn.execute("INSERT INTO procedure_search_blocks(document,haystack,hit) VALUES(?1,?2,?3)", key,
                     blocks[i].haystack, hits[i]));
  return {};
}

Status index_unindexed_procedures(Connection& conn) {
  // All rows are loaded before the loop writes to the table this query tests.
  const auto rows = TRY((conn.query_all<std::string, std::string>(
      "SELECT id,document FROM procedure_document_cache c WHERE NOT EXISTS(SELECT 1 FROM procedure_search_documents d "
      "WHERE d.revision_id=c.id) ORDER BY id")));
  for (const auto& [revision_id, text] : rows) {
    auto document = proc::procedure_document_from_json(text);
    if (document) {
      TRY(index_cached_procedure(conn, revision_id, *document));
    } else {
      // Mode 0 is read back as unreadable. The row also marks the revision as handled; without it
      // upkeep_due would report work at every start.
      TRY(conn.execute("INSERT INTO procedure_search_documents(revision_id,mode,reference) VALUES(?1,0,'')",
                       revision_id));
    }
  }
  return {};
}

Result<Blob> procedure_search_stamp(Connection& conn) {
  return TRY(conn.query_row<Blob>("SELECT token FROM procedure_search_stamp WHERE id=1"));
}

Result<std::map<std::string, IndexedRevision, std::less<>>> indexed_revisions(Connection& conn) {
  std::map<std::string, IndexedRevision, std::less<>> out;
  auto statement = TRY(conn.prepare("SELECT revision_id,key,mode,reference,effective_at FROM procedure_search_documents"));
  // Read at every search: the columns are taken as they are, the rows being this module's own.
  auto text = [&](int column) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(statement.handle(), column));
    // sqlite3_column_text comes first because it may convert the value; sqlite3_column_bytes then
    // gives the length of that converted text.
    return std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(statement.handle(), column)));
  };
  while (TRY(statement.step())) {
    sqlite3_stmt* row = statement.handle();
    IndexedRevision revision;
    revision.key = sqlite3_column_int64(row, 1);
    const std::int64_t mode = sqlite3_column_int64(row, 2);
    revision.mode = mode == 1   ? IndexedRevision::Mode::kKept
                    : mode == 0 ? IndexedRevision::Mode::kUnreadable
                                : IndexedRevision::Mode::kWhole;
    revision.reference = text(3);
    // NULL leaves the date unset, which stays distinct from an empty text.
    if (sqlite3_column_type(row, 4) != SQLITE_NULL) revision.effective_at = text(4);
    out.insert_or_assign(text(0), std::move(revision));
  }
  return out;
}

Status visit_candidate_blocks(Connection& conn, const std::vector<std::string>& terms, const CandidateVisitor& visit) {
  if (terms.empty()) return {};
  // The trigram index finds a term of three characters or more; with a shorter one every block is read.
  const bool indexed = std::all_of(terms.begin(), terms.end(), [](const auto& t) { return text::code_points(t) >= 3; });
  // Terms are joined with OR, so a block holding a single one is already a candidate; whether
  // enough terms match is decided afterwards.
  std::string match;
  for (const auto& t : terms) match += (match.empty() ? "" : " OR ") + fts5_string(t);
  auto statement = TRY(conn.prepare(indexed ? "SELECT b.document,b.id,b.haystack FROM procedure_search_fts f JOIN "
                                              "procedure_search_blocks b ON b.id=f.rowid WHERE procedure_search_fts "
                                              "MATCH ?1"
                                            : "SELECT document,id,haystack FROM procedure_search_blocks"));
  // The statement that reads every block has no parameter, so the expression is bound only for the
  // indexed one.
  if (indexed) TRY(statement.bind(match));
  while (TRY(statement.step())) {
    sqlite3_stmt* row = statement.handle();
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, 2));
    const auto length = static_cast<std::size_t>(sqlite3_column_bytes(row, 2));
    // The view points into SQLite's row buffer and ends with the next step, so a visitor that
    // keeps the text must copy it.
    visit(sqlite3_column_int64(row, 0), sqlite3_column_int64(row, 1),
          std::string_view(text ? text : "", text ? length : 0));
  }
  return {};
}

Result<std::vector<json>> kept_block_hits(Connection& conn, const std::vector<std::int64_t>& positions) {
  std::string list = "[";
  // Builds a JSON array such as [7,3,7]; the size is 1 only before the first number, which
  // therefore gets no comma.
  for (std::int64_t position : positions) list += (list.size() > 1 ? "," : "") + std::to_string(position);
  list += "]";
  std::map<std::int64_t, json> found;
  auto statement = TRY(conn.prepare(
      "SELECT id,hit FROM procedure_search_blocks WHERE id IN(SELECT value FROM json_each(?1))"));
  TRY(statement.bind(list));
  while (TRY(statement.step())) {
    sqlite3_stmt* row = statement.handle();
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, 1));
    auto hit = json::parse(text ? text : "", text ? text + sqlite3_column_bytes(row, 1) : nullptr, nullptr, false);
    if (hit.is_discarded()) return fail(proc::invalid_local_copy_error());
    found.insert_or_assign(sqlite3_column_int64(row, 0), std::move(hit));
  }
  std::vector<json> out;
  out.reserve(positions.size());
  // SQLite may return rows in another order, so the answer is rebuilt in the order asked for. A
  // position without a row fails the whole call instead of shortening the list.
  for (std::int64_t position : positions) {
    auto it = found.find(position);
    if (it == found.end()) return fail(proc::invalid_local_copy_error());
    // Copied and not moved, since the same position may be asked for twice.
    out.push_back(it->second);
  }
  return out;
}

}  // namespace qv::database::procedure_cache
