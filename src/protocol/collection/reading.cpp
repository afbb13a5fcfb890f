/*
 * Selects the pages of a dossier that still need work, gathers their Markdown and decides whether
 * the assembled extract can be kept. Data comes from a page cache of JSON values, read through a
 * lookup that gives null instead of failing on an unexpected shape. page_markdowns turns the cache
 * into an ordered list of pages and texts, which both the cover-page selection and the Markdown
 * document take as input. schema_pages works later in the sequence, as it needs an extract already
 * built. No state is kept between calls.
 */
#include "protocol/collection/reading.hpp"

#include <set>

#include "protocol/collection/extract_format.hpp"
#include "protocol/collection/ocr_text.hpp"

namespace qv::protocol::collection {
namespace {

// Null when a step is not an object or lacks the key. The pointer refers into `v` and lives no
// longer than it does; the value found may have any type, so callers test it before reading.
const nlohmann::json* path(const nlohmann::json& v, std::initializer_list<const char*> keys) {
  const nlohmann::json* at = &v;
  for (const char* k : keys) {
    if (!at->is_object()) return nullptr;
    auto it = at->find(k);
    if (it == at->end()) return nullptr;
    at = &*it;
  }
  return at;
}

bool has_blocks(const nlohmann::json& v) {
  if (!v.is_object()) return false;
  auto it = v.find("blocks");
  return it != v.end() && it->is_array() && !it->empty();
}

}  // namespace

std::vector<std::pair<std::uint32_t, std::uint64_t>> pages_to_read(std::uint32_t first, std::uint32_t last,
                                                                    const PageCache& cache,
                                                                    const std::map<std::uint32_t, std::uint64_t>& weights) {
  std::vector<std::pair<std::uint32_t, std::uint64_t>> out;
  // The counter is 64 bits wide so that the loop ends even when `last` is UINT32_MAX. A `first`
  // above `last` gives an empty list.
  for (std::uint64_t p = first; p <= last; ++p) {
    const auto page = static_cast<std::uint32_t>(p);
    if (cache.contains(page)) continue;
    auto w = weights.find(page);
    out.emplace_back(page, w == weights.end() ? 0 : w->second);
  }
  return out;
}

std::vector<std::uint32_t> pages_not_cached(const std::vector<std::uint32_t>& pages, const PageCache& cache) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t p : pages) {
    if (!cache.contains(p)) out.push_back(p);
  }
  return out;
}

std::vector<std::pair<std::uint32_t, std::string>> page_markdowns(std::uint32_t first, std::uint32_t last,
                                                                  const PageCache& page_step) {
  std::vector<std::pair<std::uint32_t, std::string>> out;
  for (std::uint64_t p = first; p <= last; ++p) {
    const auto page = static_cast<std::uint32_t>(p);
    std::string text;
    if (auto it = page_step.find(page); it != page_step.end()) {
      if (const nlohmann::json* md = path(it->second, {"markdown"}); md && md->is_string()) text = md->get<std::string>();
    }
    // A page that is absent from the cache or has no text is still listed, so the document keeps
    // its place and tag.
    out.emplace_back(page, std::move(text));
  }
  return out;
}

std::vector<std::uint32_t> register_pages(const std::vector<std::pair<std::uint32_t, std::string>>& markdowns) {
  std::vector<std::uint32_t> out;
  for (const auto& [page, text] : markdowns) {
    if (is_cover_page(page, text)) out.push_back(page);
  }
  return out;
}

std::vector<std::uint32_t> schema_pages(const nlohmann::json& extract) {
  // The set merges pages named in both lists and puts them in ascending order.
  std::set<std::uint32_t> pages;
  for (const nlohmann::json* list : {path(extract, {"collection", "familles", "releves"}),
                                     path(extract, {"collection", "familles", "chassis", "baies"})}) {
    if (!list || !list->is_array()) continue;
    for (const auto& item : *list) {
      const nlohmann::json* page = path(item, {"page"});
      if (!page) continue;
      // The library stores parsed non-negative integers as unsigned, but values set from C++
      // signed integers as signed, hence two branches. Negative numbers, fractions, strings and
      // anything above UINT32_MAX are skipped.
      if (page->is_number_unsigned() && page->get<std::uint64_t>() <= UINT32_MAX) {
        pages.insert(page->get<std::uint32_t>());
      } else if (page->is_number_integer() && page->get<std::int64_t>() >= 0 && page->get<std::int64_t>() <= UINT32_MAX) {
        pages.insert(static_cast<std::uint32_t>(page->get<std::int64_t>()));
      }
    }
  }
  return {pages.begin(), pages.end()};
}

std::vector<std::string> tile_markdowns(const nlohmann::json& page_object) {
  std::vector<std::string> out;
  const nlohmann::json* tiles = path(page_object, {"tiles"});
  if (!tiles || !tiles->is_array()) return out;
  for (const auto& tile : *tiles) {
    const nlohmann::json* md = path(tile, {"markdown"});
    // A tile without text adds an empty string, so that position i in the result remains tile i.
    out.push_back(md && md->is_string() ? md->get<std::string>() : std::string());
  }
  return out;
}

std::vector<std::string> tag_page_markdowns(const std::vector<std::pair<std::uint32_t, std::string>>& markdowns) {
  std::vector<std::string> out;
  for (const auto& [page, text] : markdowns) out.push_back("<!-- page " + std::to_string(page) + " -->\n" + text);
  return out;
}

std::string collection_markdown(const std::vector<std::pair<std::uint32_t, std::string>>& markdowns) {
  std::string out;
  for (const std::string& block : tag_page_markdowns(markdowns)) {
    // Every block starts with its page tag and is never empty, so an empty `out` can only mean the
    // first block.
    if (!out.empty()) out += "\n\n";
    out += block;
  }
  return out;
}

bool collection_has_blocks(const PageCache& page_step) {
  for (const auto& [page, value] : page_step) {
    // An empty "blocks" array does not count, and the search stops at the first page or tile that
    // has a filled one.
    if (has_blocks(value)) return true;
    if (const nlohmann::json* tiles = path(value, {"tiles"}); tiles && tiles->is_array()) {
      for (const auto& t : *tiles) {
        if (has_blocks(t)) return true;
      }
    }
  }
  return false;
}

KeptExtract keep_collection_extract(nlohmann::json assembled) {
  nlohmann::json reduced = serialize_collection_extract(std::move(assembled), kExtractByteLimit);
  // The reduction may return a value that is still too large, so it is measured again. Exactly one
  // of the two fields is set: the extract or the warning.
  if (!collection_extract_fits(reduced, kExtractByteLimit)) return {std::nullopt, std::string(kExtractTooLargeMessage)};
  return {std::move(reduced), std::nullopt};
}

}  // namespace qv::protocol::collection
