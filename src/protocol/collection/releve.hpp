#pragma once
// Relevé rows of the bay pages tied to the BSP boxes of the point-emission sheets: exact and zone-label
// matching, search codes, similarity ranking, and the relevé objects of the extract's "releves".

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "protocol/collection/ocr_text.hpp"

namespace qv::protocol::collection {

// One position of a chassis read next to a BSP box.
struct ZoneLabel {
  std::string zone;
  std::string short_zone;
  std::optional<std::string> equipment;
  std::optional<std::uint32_t> borne;
  float centre_y = 0;
  float left = 0;
  bool operator==(const ZoneLabel&) const = default;
};

struct BspItem {
  std::string bsp;
  nlohmann::json folio;
  nlohmann::json page;
};

using RowMatch = std::optional<std::size_t>;

struct ReleveInput {
  std::string bsp;
  nlohmann::json folio;
  nlohmann::json page;
  RowMatch row;
  std::optional<std::vector<ZoneLabel>> labels;
  std::optional<std::string> km;
  std::optional<std::string> second_bsp;
};

// ASCII letters and digits only, case unchanged.
std::string keep_ascii_alnum(std::string_view text);

// Letters and digits of a BSP name without I/T and case, Cyrillic look-alikes folded.
std::string bsp_name_key(std::string_view text);

// The number after the last "." of a zone id.
std::optional<std::uint32_t> zone_suffix_number(std::string_view zone);

nlohmann::json build_releve(const ReleveInput& in, const std::vector<CepRow>& rows);

// Each text takes the first free row whose label has the same compact code; `used` is updated.
std::vector<RowMatch> match_rows_by_label(const std::vector<std::string>& texts, const std::vector<CepRow>& rows,
                                          std::vector<bool>& used);

// The rows of a dossier by CEP number, post and supply (their letters and digits, in capitals). Built once
// per reading: every chassis group of every schematic page then costs one look-up, not a pass over the rows.
class RowsByZone {
 public:
  explicit RowsByZone(const std::vector<CepRow>& rows);
  // The first row with this number whose post and supply read `post` and `supply` (already in that form).
  RowMatch find(std::uint32_t cep, std::string_view post, std::string_view supply) const;

 private:
  std::unordered_map<std::string, std::size_t> first_;
};

// One match per chassis group, from the post, supply and terminal its equipment labels name.
std::vector<RowMatch> match_row_by_zone_labels(const std::vector<std::vector<ZoneLabel>>& groups,
                                               const RowsByZone& rows);

std::vector<std::vector<std::string>> item_search_codes(const std::vector<std::size_t>& indexes,
                                                        const std::vector<BspItem>& items,
                                                        const std::vector<RowMatch>& matches,
                                                        const std::vector<CepRow>& rows);

std::vector<std::pair<std::size_t, float>> rank_items_by_similarity(const std::vector<std::size_t>& indexes,
                                                                    const std::vector<BspItem>& items,
                                                                    std::string_view target);

// The candidate with the highest count; on equal counts the later one.
template <class T>
const T& best_candidate_by_count(const std::vector<std::pair<T, std::size_t>>& candidates) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < candidates.size(); ++i) {
    if (candidates[i].second >= candidates[best].second) best = i;
  }
  return candidates[best].first;
}

}  // namespace qv::protocol::collection
