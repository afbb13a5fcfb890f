// Offline full-text search of the official reference files.

#include "domain/text.hpp"
#include "commands/references/remote_search.hpp"

#include <sqlite3.h>

#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

#include "commands/references/library.hpp"
#include "database/sql/connection.hpp"
#include "database/sql/sqlite_error.hpp"
#include "commands/references/remote_catalog.hpp"
#include "commands/references/remote_store.hpp"
#include "guards/guards.hpp"
#include "guards/project_access.hpp"
#include "domain/log.hpp"
#include "guards/scope.hpp"
#include "knowledge/text_rules.hpp"
#include "reference_protocol/search/descriptor.hpp"
#include "reference_protocol/search/index.hpp"
#include "reference_protocol/search/validation.hpp"

namespace qv::commands::references {
namespace rp = reference_protocol;
using database::Blob;
using database::Connection;
using nlohmann::json;

namespace {

constexpr std::size_t kMaxPhrases = 10;
constexpr std::size_t kSearchTextMaxBytes = 200;
constexpr std::size_t kCachedIndexes = 64;
constexpr std::size_t kMaxHits = 50;

// Code points of a UTF-8 text; an invalid byte reads as U+FFFD (a separator everywhere here).
template <class F>
void each_char(std::string_view text, F f) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const auto d = text::decode_utf8_at(text, static_cast<std::size_t>(p - text.data()));
    if (!d) {
      f(0xFFFDu, p, p + 1);
      ++p;
      continue;
    }
    const char* next = p + d->length;
    f(d->code, p, next);
    p = next;
  }
}

// What the best-block rule reads of the blocks of one page, worked out once: for each word or search token
// (the two halves of the term match), the positions of the blocks holding it, and for each lower-cased query
// word the positions of the blocks holding it; positions ascend and appear once per list. A search then looks
// up its few terms and words instead of testing every block of the page.
struct PageWords {
  std::size_t blocks = 0;
  std::unordered_map<std::string, std::vector<std::uint32_t>> term_blocks;
  std::unordered_map<std::string, std::vector<std::uint32_t>> word_blocks;
};

// A checked index with the positions of its blocks grouped by page, in index order, and the words of the
// blocks of each page once a search has needed them.
struct CheckedIndex {
  rp::SearchDescriptor descriptor;
  json coverage;  // the descriptor as a hit shows it
  rp::SearchIndex index;
  std::unordered_map<std::uint32_t, std::vector<std::size_t>> blocks_by_page;
  mutable std::mutex words_mutex;
  mutable std::unordered_map<std::uint32_t, std::shared_ptr<const PageWords>> words_by_page;
};

// Checked indexes by their stored descriptor text, which names the blob's digest: a blob under a digest never
// changes, so a checked index stays good. The most recently used are kept.
class IndexCache {
 public:
  std::shared_ptr<const CheckedIndex> find(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return nullptr;
    order_.splice(order_.begin(), order_, it->second.second);
    return it->second.first;
  }
  void put(const std::string& key, std::shared_ptr<const CheckedIndex> index) {
    std::lock_guard lock(mutex_);
    if (entries_.contains(key)) return;
    order_.push_front(key);
    entries_.emplace(key, std::pair{std::move(index), order_.begin()});
    while (entries_.size() > kCachedIndexes) {
      entries_.erase(order_.back());
      order_.pop_back();
    }
  }

 private:
  std::mutex mutex_;
  std::list<std::string> order_;
  std::unordered_map<std::string, std::pair<std::shared_ptr<const CheckedIndex>, std::list<std::string>::iterator>>
      entries_;
};

IndexCache& index_cache() {
  static IndexCache cache;
  return cache;
}

// The coverage of the last search: the active descriptors' stored texts, in their reading order, and their
// values. A search still reads the texts (small), and parses them again only when the list differs in any
// byte, so a changed descriptor is never answered from here.
class CoverageCache {
 public:
  Result<json> coverage(std::vector<std::string> texts) {
    std::lock_guard lock(mutex_);
    if (!texts_ || *texts_ != texts) {
      json values = json::array();
      for (const auto& text : texts) {
        auto value = json::parse(text, nullptr, false);
        if (value.is_discarded()) return fail(documentary_storage_error());
        values.push_back(std::move(value));
      }
      texts_ = std::move(texts);
      values_ = std::move(values);
    }
    return values_;
  }

 private:
  std::mutex mutex_;
  std::optional<std::vector<std::string>> texts_;
  json values_;
};

CoverageCache& coverage_cache() {
  static CoverageCache cache;
  return cache;
}

Result<rp::SearchDescriptor> parse_descriptor(const std::string& text) {
  auto d = rp::search_descriptor_from_json(text);
  if (!d) return fail(documentary_storage_error());
  return std::move(*d);
}

// The index under a descriptor, from the cache or else read from its blob (by digest) and checked. The blob,
// often far larger than the page it is wanted for, is read only when the cache misses.
Result<std::shared_ptr<const CheckedIndex>> checked_index(Connection& conn, const std::string& descriptor_text,
                                                          const std::string& blob_sha) {
  if (auto hit = index_cache().find(descriptor_text)) return hit;
  const rp::SearchDescriptor descriptor = TRY(parse_descriptor(descriptor_text));
  const Blob payload =
      TRY(conn.query_row<Blob>("SELECT payload FROM reference_search_blobs WHERE sha256=?1", blob_sha));
  auto index = rp::validate_search_index(payload, descriptor);
  if (!index) return fail(invalid(index.error()));
  auto checked = std::make_shared<CheckedIndex>();
  checked->descriptor = descriptor;
  checked->coverage = rp::search_descriptor_to_value(descriptor);
  checked->index = std::move(*index);
  for (std::size_t i = 0; i < checked->index.blocks.size(); ++i)
    checked->blocks_by_page[checked->index.blocks[i].page].push_back(i);
  std::shared_ptr<const CheckedIndex> shared = std::move(checked);
  index_cache().put(descriptor_text, shared);
  return shared;
}

// The words of the blocks of one page, in the page's block order.
std::shared_ptr<const PageWords> page_words(const CheckedIndex& checked, const std::vector<std::size_t>& blocks,
                                            std::uint32_t page) {
  std::lock_guard lock(checked.words_mutex);
  auto& kept = checked.words_by_page[page];
  if (!kept) {
    auto words = std::make_shared<PageWords>();
    words->blocks = blocks.size();
    const auto note = [](std::vector<std::uint32_t>& list, std::uint32_t k) {
      if (list.empty() || list.back() != k) list.push_back(k);
    };
    for (std::uint32_t k = 0; k < blocks.size(); ++k) {
      const std::string& text = checked.index.blocks[blocks[k]].text;
      for (const auto& w : ::qv::knowledge::word_set(text)) note(words->term_blocks[w], k);
      for (const auto& t : ::qv::knowledge::tokenize_search_text(text)) note(words->term_blocks[t], k);
      for (auto& w : query_words(text)) note(words->word_blocks[std::move(w)], k);
    }
    kept = std::move(words);
  }
  return kept;
}

// The block of the page holding every term with the most query words (a repeated query word counts each
// time); the later one on a tie. A term is held as `text_matches_terms` holds it: among the block's words, or
// else among its search tokens.
const rp::SearchBlock* best_hit_block(const CheckedIndex& checked, std::uint32_t page,
                                      const std::set<std::string>& terms, const std::vector<std::string>& words) {
  auto on_page = checked.blocks_by_page.find(page);
  if (on_page == checked.blocks_by_page.end()) return nullptr;
  const auto kept = page_words(checked, on_page->second, page);
  const std::size_t n = kept->blocks;
  std::vector<std::uint32_t> held(n, 0), score(n, 0);
  for (const auto& term : terms)
    if (auto it = kept->term_blocks.find(term); it != kept->term_blocks.end())
      for (std::uint32_t k : it->second) ++held[k];
  for (const auto& w : words)
    if (auto it = kept->word_blocks.find(w); it != kept->word_blocks.end())
      for (std::uint32_t k : it->second) ++score[k];
  const rp::SearchBlock* best = nullptr;
  std::uint32_t best_score = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (held[k] != terms.size()) continue;
    if (!best || score[k] >= best_score) {
      best = &checked.index.blocks[on_page->second[k]];
      best_score = score[k];
    }
  }
  return best;
}

std::string join_and(const std::vector<std::string>& phrases) {
  std::string out;
  for (const auto& p : phrases) {
    if (!out.empty()) out += " AND ";
    out += p;
  }
  return out;
}

}  // namespace

Result<std::string> check_question(std::string_view question, const Discussion& discussion) {
  auto text = ::qv::knowledge::check_question(question, discussion);
  if (!text) return fail(invalid(text.error().message()));
  return std::move(*text);
}

std::vector<std::string> reference_match_phrases(std::string_view text) {
  std::vector<std::string> out;
  std::string piece;
  const auto flush = [&] {
    if (piece.empty()) return;
    if (out.size() < kMaxPhrases) {
      out.push_back(database::fts5_string(piece));
    }
    piece.clear();
  };
  each_char(text, [&](char32_t c, const char* from, const char* to) {
    if (text::is_white_space(c)) flush();
    else piece.append(from, to);
  });
  flush();
  return out;
}

std::vector<std::string> query_words(std::string_view text) {
  std::vector<std::string> out;
  std::string piece;
  const auto flush = [&] {
    if (!piece.empty()) out.push_back(::qv::knowledge::to_lower(piece));
    piece.clear();
  };
  each_char(text, [&](char32_t c, const char* from, const char* to) {
    if (::qv::knowledge::is_alphanumeric(c) && c != 0xFFFDu) piece.append(from, to);
    else flush();
  });
  flush();
  return out;
}


namespace {

// The search index follows the installed catalogue and is rebuilt here when it lags behind: a disk that takes no
// write now leaves the search to the index as it stands, and a later search rebuilds it.
Status search_index_brought_up_to_date(Connection& conn) {
  auto built = ensure_search_generation(conn);
  if (built || !database::writes_impossible(built.error())) return built;
  log::get("quentrovia_studio_lib::commands::references")
      ->warn("Reference search index not rebuilt, searched as it stands: {}", built.error().message());
  return {};
}

}  // namespace

Result<json> search_reference_text_locked(Connection& conn, const std::string& text, const Discussion& discussion) {
  TRY(search_index_brought_up_to_date(conn));
  if (text.size() > kSearchTextMaxBytes) return fail(invalid(kSearchTooLongMessage));

  json filter = json::array();
  for (const auto& d : discussion.documents) filter.push_back("official-" + d.file_id);
  for (const auto& d : discussion.documents) {
    const std::string id = "official-" + d.file_id;
    const ReferenceFile file = TRY(reference_file_by_id(conn, id));
    if (!file.published || file.sha256 != d.source_hash || file.version != d.version)
      return fail(invalid(kSelectionChangedMessage));
    auto stored = TRY(conn.query_optional<std::string>("SELECT descriptor FROM reference_search_active WHERE file_id=?1", id));
    if (!stored) return fail(invalid(kSelectionOfflineMessage));
    if (TRY(parse_descriptor(*stored)).source_sha != d.source_hash) return fail(invalid(kSelectedEditionChangedMessage));
  }

  const auto phrases = reference_match_phrases(text);
  if (phrases.empty()) return json{{"coverage", json::array()}, {"results", json::array()}};
  const std::set<std::string> terms = ::qv::knowledge::search_terms(text);
  const auto words = query_words(text);

  json results = json::array();
  auto st = TRY(conn.prepare(
      "SELECT f.file_id,f.page,f.block_index,f.text,a.descriptor,b.sha256 FROM reference_search_fts f JOIN "
      "reference_search_active a ON a.file_id=f.file_id JOIN reference_search_blobs b ON b.sha256=a.sha256 WHERE "
      "reference_search_fts MATCH ?1 AND (json_array_length(?2)=0 OR f.file_id IN "
      "(SELECT value FROM json_each(?2))) ORDER BY rank"));
  TRY(st.bind(join_and(phrases), filter.dump()));
  // The rows come best first; the exact-term filter runs on them in that order until 50 hits pass, rather than
  // on every match before the limit.
  while (results.size() < kMaxHits && TRY(st.step())) {
    const database::Row row = st.row();
    const std::string file_id = TRY(row.get<std::string>(0));
    const std::int64_t page = TRY(row.get<std::int64_t>(1));
    // A row whose text is missing or not UTF-8 fails the search rather than being skipped.
    if (sqlite3_column_type(st.handle(), 3) != SQLITE_TEXT)
      return fail(database::DbError::sqlite(SQLITE_ERROR, "search text expected").to_app_error());
    const std::string block_text = TRY(row.get<std::string>(3));
    if (!text::is_valid_utf8_text(block_text))
      return fail(database::DbError::sqlite(SQLITE_ERROR, "search text expects UTF-8").to_app_error());
    if (!::qv::knowledge::text_matches_terms(block_text, terms)) continue;
    const std::string descriptor_text = TRY(row.get<std::string>(4));
    const std::string blob_sha = TRY(row.get<std::string>(5));
    // The descriptor is parsed with its index, once while the index stays cached.
    const auto index = TRY(checked_index(conn, descriptor_text, blob_sha));
    const rp::SearchBlock* best =
        page >= 0 ? best_hit_block(*index, static_cast<std::uint32_t>(page), terms, words) : nullptr;
    results.push_back(json{{"fileId", file_id},
                           {"page", page},
                           {"text", best ? json(best->text) : json(nullptr)},
                           {"block", best ? rp::search_block_to_value(*best) : json(nullptr)},
                           {"coverage", index->coverage}});
  }
  json coverage =
      TRY(coverage_cache().coverage(TRY(text_column(conn, "SELECT descriptor FROM reference_search_active"))));
  return json{{"coverage", std::move(coverage)}, {"results", std::move(results)}};
}

Result<json> reference_search_text(AppState& state, std::string_view query, const std::optional<Discussion>& discussion) {
  const Discussion context = discussion.value_or(Discussion{});
  const std::string text = TRY(references::check_question(query, context));
  auto scope = TRY(guards::enter(state, {.library = "references"}));
  return search_reference_text_locked(scope.conn(), text, context);
}

Result<json> reference_search_blocks(AppState& state, std::string_view file_id) {
  auto scope = TRY(guards::enter(state, {.library = "references"}));
  Connection& conn = scope.conn();
  TRY(search_index_brought_up_to_date(conn));
  auto row = TRY((conn.query_optional<std::string, std::string>(
      "SELECT b.sha256,a.descriptor FROM reference_search_active a JOIN reference_search_blobs b ON a.sha256=b.sha256 "
      "WHERE a.file_id=?1",
      file_id)));
  if (!row) return json(nullptr);
  const auto& [blob_sha, descriptor_text] = *row;
  const auto index = TRY(checked_index(conn, descriptor_text, blob_sha));
  return rp::search_index_to_value(index->index);
}

Result<std::optional<std::tuple<database::Blob, std::string>>> search_index_of_source(database::Connection& conn,
                                                                                       std::string_view source_sha) {
  return TRY((conn.query_optional<database::Blob, std::string>(
      "SELECT b.payload,a.descriptor FROM reference_search_active a JOIN reference_search_blobs b ON "
      "b.sha256=a.sha256 WHERE json_extract(a.descriptor,'$.sourceSha')=?1 LIMIT 1",
      source_sha)));
}

}  // namespace qv::commands::references
