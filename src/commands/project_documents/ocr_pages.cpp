/*
 * Stores the pages read from a project's plan sources in a cache, lists which are ready, searches
 * their blocks and returns one block as evidence. A save ties the page to its source's current
 * hash and answers with a hash of the stored text; search recomputes that hash for its hits, and a
 * proof request must give it back. Cached text is parsed and validated again before use. Inventory
 * and search work within fixed limits and set `partial` when one of them cuts the result.
 */
#include "commands/project_documents/ocr_pages.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commands/geo/geo.hpp"
#include "domain/encoding.hpp"
#include "domain/text.hpp"
#include "guards/project_access.hpp"
#include "knowledge/text_rules.hpp"

namespace qv::commands::project_documents {
namespace {

using database::Connection;
using nlohmann::json;

// read_inventory asks for one id more than this, so a 101st id reveals that the list was cut.
constexpr std::size_t kInventorySources = 100;
// One more than the 2000 pages that validate_ocr_page allows a source to declare.
constexpr int kRowsPerSource = 2001;
// 16 MiB of page text. A search spends it twice at most: once in read_inventory, then again in its
// own pass.
constexpr std::size_t kReadBudgetBytes = 16'777'216;
constexpr std::size_t kSearchHits = 20;
constexpr std::int64_t kSearchPages = 1000;
constexpr std::size_t kMaxQueryBytes = 200;
// Counts distinct words, since the query is reduced to a set first.
constexpr std::size_t kMaxQueryWords = 12;

std::unexpected<AppError> refused() { return fail(AppError::validation(kPageRefusedMessage)); }

Status require_accessible(Connection& conn, std::string_view project_id, const Clock& clock) {
  return guards::require_project_access(conn, project_id, clock);
}

// The distinct maximal runs of letters, digits and the characters `member` accepts that hold at least one
// letter or digit, exactly as written (no case or accent folding).
template <class Member>
std::set<std::string> runs(std::string_view text, Member member) {
  std::set<std::string> out;
  std::size_t start = 0;
  bool in_run = false;
  bool has_alnum = false;
  // Goes one step past the end: there nothing is inside, which closes a run that reaches the last
  // character.
  for (std::size_t pos = 0; pos <= text.size();) {
    // A byte that does not decode advances by one and ends the current run, as a separator would.
    std::size_t length = 1;
    bool inside = false;
    bool alnum = false;
    if (pos < text.size()) {
      if (auto d = text::decode_utf8_at(text, pos)) {
        length = d->length;
        alnum = ::qv::knowledge::is_alphanumeric(d->code);
        inside = alnum || member(d->code);
      }
    }
    if (inside) {
      if (!in_run) start = pos, has_alnum = false;
      in_run = true;
      has_alnum = has_alnum || alnum;
    } else if (in_run) {
      in_run = false;
      // A run made only of member characters, such as a lone "-", is dropped here.
      if (has_alnum) out.emplace(text.substr(start, pos - start));
    }
    pos += length;
  }
  return out;
}

// No extra characters are accepted, so "P-12" gives "P" and "12".
std::set<std::string> text_word_set(std::string_view text) {
  return runs(text, [](char32_t) { return false; });
}

// Keeps "+" and "-" inside tokens, so "P-12" stays whole and "Ca2+" keeps its sign.
std::set<std::string> tokenize_search_text(std::string_view text) {
  std::string folded;
  folded.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    auto d = text::decode_utf8_at(text, pos);
    // The Unicode minus sign becomes an ASCII hyphen, so both spellings give the same token.
    if (d && d->code == 0x2212) {
      folded.push_back('-');
      pos += d->length;
    } else {
      // Other text is copied byte by byte, which leaves multi-byte characters intact.
      folded.push_back(text[pos++]);
    }
  }
  return runs(folded, [](char32_t c) { return c == U'+' || c == U'-'; });
}

struct Query {
  std::set<std::string> words;
  std::vector<std::string> tokens;  // those holding an ASCII digit or ending with "+" or "-"
};

// Returns none for a blank query, one that is too long, one without a word, or one with too many
// words. "vanne P-12" gives the words "vanne", "P" and "12" and the single required token "P-12".
std::optional<Query> check_search_text(std::string_view text) {
  if (text.size() > kMaxQueryBytes || !text::is_non_blank(text)) return std::nullopt;
  Query q;
  q.words = text_word_set(text);
  if (q.words.empty() || q.words.size() > kMaxQueryWords) return std::nullopt;
  for (const auto& t : tokenize_search_text(text)) {
    // back() needs a non-empty token, which holds because `runs` keeps only those with a letter or
    // digit.
    const bool technical = std::ranges::any_of(t, [](char c) { return c >= '0' && c <= '9'; }) || t.back() == '+' ||
                           t.back() == '-';
    if (technical) q.tokens.push_back(t);
  }
  return q;
}

// One shared word is enough, but every technical token must be present. With the query "vanne
// P-12", a block reading "vanne P-13" shares a word and still fails. Comparison is case-sensitive.
bool block_matches(const Query& q, std::string_view text) {
  const auto words = text_word_set(text);
  if (words.empty() || std::ranges::none_of(q.words, [&](const auto& w) { return words.contains(w); })) return false;
  if (q.tokens.empty()) return true;
  const auto tokens = tokenize_search_text(text);
  return std::ranges::all_of(q.tokens, [&](const auto& t) { return tokens.contains(t); });
}

// One source of the inventory: its object, the prepared pages and their common page count.
struct ListedSource {
  json object;
  std::vector<std::uint32_t> prepared;
  // Empty until a first prepared page has been read; later pages must agree with it.
  std::optional<std::uint32_t> total_pages;
};

struct Inventory {
  std::vector<ListedSource> sources;
  bool partial = false;
};

// Lists up to kInventorySources sources with their prepared pages. A limit reached gives a partial
// inventory, while an invalid cached page refuses the whole call.
Result<Inventory> read_inventory(Connection& conn, std::string_view project_id, const Clock& clock) {
  TRY(require_accessible(conn, project_id, clock));
  const auto ids = TRY(geo::page_source_ids(conn, project_id, static_cast<std::int64_t>(kInventorySources) + 1));
  Inventory inv;
  std::size_t read_bytes = 0;
  bool out_of_budget = false;
  for (std::size_t i = 0; i < ids.size() && i < kInventorySources && !out_of_budget; ++i) {
    ListedSource src;
    src.object = TRY(load_plan_source(conn, project_id, ids[i], clock));
    if (!src.object["hash"].is_string()) return refused();
    const std::string hash = src.object["hash"].get<std::string>();
    TRY(geo::visit_cached_results(
        conn, project_id, ocr_page_glob(ids[i], hash), kRowsPerSource, [&](std::string text) -> Result<bool> {
          if (text.size() > kMaxPageJsonBytes) return refused();
          // Tested before adding, so the page that would exceed the budget is neither parsed nor
          // counted.
          if (read_bytes + text.size() > kReadBudgetBytes) {
            out_of_budget = true;
            return false;
          }
          read_bytes += text.size();
          auto page = ocr_page_from_json(text);
          // The page must name the very source and hash it was looked up under, not merely sit
          // under a matching key.
          if (!page || !validate_ocr_page(*page) || page->source_id != ids[i] || page->source_sha != hash)
            return refused();
          if (src.total_pages && *src.total_pages != page->total_pages) return refused();
          src.total_pages = page->total_pages;
          src.prepared.push_back(page->page);
          return true;
        }));
    // The source being read is left out entirely, because its list of prepared pages would be
    // incomplete.
    if (out_of_budget) {
      inv.partial = true;
      break;
    }
    // Sorting comes first because std::unique removes only adjacent duplicates: 3, 1, 3 becomes 1,
    // 3.
    std::ranges::sort(src.prepared);
    src.prepared.erase(std::unique(src.prepared.begin(), src.prepared.end()), src.prepared.end());
    src.object["preparedPages"] = src.prepared;
    src.object["totalPages"] = src.total_pages ? json(*src.total_pages) : json(nullptr);
    inv.sources.push_back(std::move(src));
  }
  if (ids.size() > kInventorySources) inv.partial = true;
  // Access is checked again after the reads, so a project that became unreachable meanwhile yields
  // an error instead of the list.
  TRY(guards::require_project_access(conn, project_id, clock));
  return inv;
}

}  // namespace

// Checks access itself, which also covers the save and proof paths that begin with it. The hash
// may come back as something other than a string, so callers test its type before using it.
Result<json> load_plan_source(Connection& conn, std::string_view project_id, std::string_view source_id,
                              const Clock& clock) {
  TRY(require_accessible(conn, project_id, clock));
  auto row = TRY(geo::page_source(conn, project_id, source_id));
  if (!row) return refused();
  auto& [id, name, hash, kind, size] = *row;
  return json{{"id", id}, {"name", name}, {"hash", hash}, {"kind", kind}, {"size", size}};
}

// Everything is checked before the single write, so a refused page leaves the cache as it was.
Result<json> save_ocr_page(Connection& conn, std::string_view project_id, const Page& page, const Clock& clock) {
  TRY(validate_ocr_page(page));
  const json source = TRY(load_plan_source(conn, project_id, page.source_id, clock));
  // A page read from an earlier content of the source is refused: its hash no longer matches the
  // stored one.
  if (!source["hash"].is_string() || source["hash"].get<std::string>() != page.source_sha) return refused();
  // Only a PDF can have several pages; any other kind must be page 1 of 1.
  if (source["kind"] != "pdf" && (page.page != 1 || page.total_pages != 1)) return refused();
  const std::string text = ocr_page_to_json(page);
  if (text.size() > kMaxPageJsonBytes) return refused();
  const std::string key = ocr_page_cache_key(page.source_id, page.source_sha, page.page);
  // The budget counts bytes on both sides, so that pages of accented text do not overshoot it.
  const auto others = TRY(geo::cached_bytes_but(conn, project_id, key));
  // A total exactly equal to the budget is accepted.
  if (others + static_cast<std::int64_t>(text.size()) > kProjectCacheBudget)
    return fail(AppError::validation(kPagesCacheFullMessage));
  TRY(geo::write_cached_result(conn, project_id, key, text));
  // Hashes the exact text that was written. ocr_block_proof compares against this value, so a
  // change to the JSON writer's output changes the hash of pages saved afterwards.
  return json{{"saved", true}, {"extractionSha", sha256_hex(text)}};
}

Result<json> ocr_source_inventory(Connection& conn, std::string_view project_id, const Clock& clock) {
  auto inv = TRY(read_inventory(conn, project_id, clock));
  json sources = json::array();
  for (auto& s : inv.sources) sources.push_back(std::move(s.object));
  return json{{"sources", std::move(sources)}, {"partial", inv.partial}, {"pipeline", kPagesPipeline}};
}

// Takes the sources and page totals from read_inventory, then reads the cached pages a second time
// to match their blocks. Sources that the inventory left out are not searched, and its partial
// flag carries over.
Result<json> search_ocr_pages(Connection& conn, std::string_view project_id, std::string_view query_text,
                              const Clock& clock) {
  TRY(require_accessible(conn, project_id, clock));
  const auto query = check_search_text(query_text);
  if (!query) return refused();
  auto inv = TRY(read_inventory(conn, project_id, clock));
  bool partial = inv.partial;
  std::int64_t known_pages = 0;
  std::int64_t unprepared = 0;
  std::int64_t examined = 0;
  std::size_t read_bytes = 0;
  json items = json::array();
  bool stopped = false;
  for (const auto& src : inv.sources) {
    if (stopped) break;
    const std::string id = src.object["id"].get<std::string>();
    const std::string hash = src.object["hash"].get<std::string>();
    if (src.total_pages) {
      known_pages += *src.total_pages;
    } else {
      // No page of this source has been prepared, so its length is unknown and it adds nothing to
      // knownPages.
      ++unprepared;
      partial = true;
    }
    TRY(geo::visit_cached_results_by_key(
        conn, project_id, ocr_page_glob(id, hash), kRowsPerSource,
        [&](std::string key, std::string text) -> Result<bool> {
          // Added before the test, so the page that crosses the budget is counted in bytes but not
          // in `examined`.
          read_bytes += text.size();
          if (read_bytes > kReadBudgetBytes || examined >= kSearchPages) {
            partial = true;
            stopped = true;
            return false;
          }
          auto page = ocr_page_from_json(text);
          // The key is rebuilt from the page number inside the text, which catches a page stored
          // under another page's key.
          if (!page || !validate_ocr_page(*page) || page->source_id != id || page->source_sha != hash ||
              key != ocr_page_cache_key(id, hash, page->page))
            return refused();
          const std::string extraction = sha256_hex(text);
          if (page->partial) partial = true;
          for (std::size_t b = 0; b < page->blocks.size(); ++b) {
            if (!block_matches(*query, page->blocks[b].text)) continue;
            // Past the twentieth hit the scan goes on without adding items, so `examined` still
            // covers the pages that follow.
            if (items.size() >= kSearchHits) {
              partial = true;
              continue;
            }
            // Pages count from 1 and blocks from 0: the first block of page 3 is
            // "/pages/3/blocks/0".
            const std::string locator = "/pages/" + std::to_string(page->page) + "/blocks/" + std::to_string(b);
            // Derived from content and position, so the same block of an unchanged page keeps its
            // id from one search to the next.
            const std::string hit_id =
                sha256_hex(std::string(project_id) + ":" + id + ":" + extraction + ":" + locator);
            items.push_back(json{{"id", hit_id},
                                 {"privateSourceId", id},
                                 {"sourceKind", "privateDocument"},
                                 {"text", page->blocks[b].text},
                                 {"documentNumber", src.object["name"]},
                                 {"sourceSha", page->source_sha},
                                 {"extractionSha", extraction},
                                 {"locator", locator},
                                 {"page", page->page},
                                 {"blockIndex", b}});
          }
          ++examined;
          return true;
        }));
    // Marks gaps in preparation: 10 pages ready out of 12 makes the answer partial. A source with
    // no page compares 0 with 0 and was already flagged above.
    if (!stopped && src.total_pages.value_or(0) != src.prepared.size()) partial = true;
  }
  // A failure here discards the hits gathered so far.
  TRY(guards::require_project_access(conn, project_id, clock));
  return json{{"items", std::move(items)},
              {"knownPages", known_pages},
              {"examined", examined},
              {"unpreparedSources", unprepared},
              {"partial", partial},
              {"limitations",
               {"Contenu des pages préparées des PDF et images associés aux plans actifs de ce chantier. Les "
                "compteurs de pages restent distincts des fiches et repères.",
                "Extraction native/OCR locale ; aucune validation technique, aucun transfert vers la bibliothèque "
                "commune ou le moteur de génération."}}};
}

// Returns a block only if the source, the stored text and the position all still agree with the
// request. A page saved again with different text has a new hash, so a request built on the former
// text is refused.
Result<json> ocr_block_proof(Connection& conn, std::string_view project_id, const ProofRequest& request,
                             const Clock& clock) {
  json source = TRY(load_plan_source(conn, project_id, request.source_id, clock));
  if (!source["hash"].is_string() || source["hash"].get<std::string>() != request.source_sha) return refused();
  // A page never saved has no row: the database's no-row failure, as every other read failure here.
  const auto text = TRY(geo::cached_result(conn, project_id,
                                          ocr_page_cache_key(request.source_id, request.source_sha, request.page)));
  if (text.size() > kMaxPageJsonBytes) return refused();
  // Compared before parsing, on the raw stored text, just as the hash was computed at save time.
  if (sha256_hex(text) != request.extraction_sha) return refused();
  auto page = ocr_page_from_json(text);
  if (!page || !validate_ocr_page(*page)) return refused();
  // The index is zero-based, so a page of 5 blocks accepts 0 to 4. This test must precede the
  // element access below.
  if (page->source_id != request.source_id || page->source_sha != request.source_sha || page->page != request.page ||
      request.block_index >= page->blocks.size())
    return refused();
  const Block& block = page->blocks[request.block_index];
  // Built from the stored block, not from anything the caller sent about its content; an absent
  // confidence becomes null.
  json evidence{{"sourceId", request.source_id},
                {"page", request.page},
                {"box", block.bounds},
                {"raw", block.text},
                {"method", block.method},
                {"confidence", block.confidence ? json(*block.confidence) : json(nullptr)},
                {"pipeline", kPagesPipeline}};
  return json{{"source", std::move(source)}, {"evidence", std::move(evidence)}, {"partial", page->partial}};
}

}  // namespace qv::commands::project_documents
