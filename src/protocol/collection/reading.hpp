#pragma once
// Page-level steps of the reading of a collected dossier: which pages still need the OCR service and how
// heavy they are, which pages are read again as cover sheets or schematics, the Markdown of the whole
// dossier, and the extract that may be kept on the document version.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace qv::protocol::collection {

using PageCache = std::map<std::uint32_t, nlohmann::json>;

// Tiles per page of a tile map.
template <class Tile>
std::map<std::uint32_t, std::uint64_t> page_weights(const std::map<std::uint32_t, std::vector<Tile>>& tiles) {
  std::map<std::uint32_t, std::uint64_t> out;
  for (const auto& [page, list] : tiles) out[page] = list.size();
  return out;
}

// Pages first..last not in the cache, with their weights (0 for a page the weights lack).
std::vector<std::pair<std::uint32_t, std::uint64_t>> pages_to_read(std::uint32_t first, std::uint32_t last,
                                                                    const PageCache& cache,
                                                                    const std::map<std::uint32_t, std::uint64_t>& weights);

std::vector<std::uint32_t> pages_not_cached(const std::vector<std::uint32_t>& pages, const PageCache& cache);

// (page, "markdown" of its cached value or the empty text) for every page first..last.
std::vector<std::pair<std::uint32_t, std::string>> page_markdowns(std::uint32_t first, std::uint32_t last,
                                                                  const PageCache& page_step);

// The pages read again as cover sheets.
std::vector<std::uint32_t> register_pages(const std::vector<std::pair<std::uint32_t, std::string>>& markdowns);

// Pages of "releves" and "chassis" → "baies" of a first extract, ascending, each once.
std::vector<std::uint32_t> schema_pages(const nlohmann::json& extract);

// The "markdown" of each tile of a page object of an OCR answer.
std::vector<std::string> tile_markdowns(const nlohmann::json& page_object);

// "<!-- page N -->", a line feed and the page's text, one block per page.
std::vector<std::string> tag_page_markdowns(const std::vector<std::pair<std::uint32_t, std::string>>& markdowns);

// The Markdown document of the dossier: the tagged pages joined with a blank line.
std::string collection_markdown(const std::vector<std::pair<std::uint32_t, std::string>>& markdowns);

// True when some cached page carries positioned text blocks, at its top level or in one of its tiles.
bool collection_has_blocks(const PageCache& page_step);

// What the write-back keeps: the reduced extract, or none and the French warning when even the reduced
// extract exceeds the limit (the Markdown is kept either way).
struct KeptExtract {
  std::optional<nlohmann::json> extract;
  std::optional<std::string> warning;
};
KeptExtract keep_collection_extract(nlohmann::json assembled);

}  // namespace qv::protocol::collection
