/*
 * Ties OCR labels and BSP names to CEP rows and builds the JSON object of each BSP item. Texts are
 * first reduced to normalised keys: match_rows_by_label pairs them with rows by compact code,
 * while zone_label_candidate turns an equipment label into post, supply and CEP number, which
 * RowsByZone looks up. Matches are indexes into the `rows` vector, so that vector must keep its
 * order from the first match until build_releve has read it. The `used` flags belong to the caller
 * and carry the rows already given away from one matching step to the next.
 */
#include "protocol/collection/releve.hpp"

#include <algorithm>
#include <charconv>
#include <string>
#include <tuple>
#include <unordered_map>

#include "domain/text.hpp"

namespace qv::protocol::collection {
namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string ascii_upper_text(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upper(c);
  return out;
}

// "+12" or "12": digits only after an optional "+".
std::optional<std::uint32_t> read_unsigned(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint32_t v = 0;
  // A value above the 32-bit maximum gives an error code here, so it ends as nullopt and is not
  // cut down. Leading zeros are accepted: "007" reads as 7.
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  std::size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    // Jumping over the inserted text keeps a replacement that contains `from` from being replaced
    // again. `from` must not be empty, or the search would match at every position and the loop
    // would not end.
    pos += to.size();
  }
  return s;
}

// The letter and the terminals follow from the CEP number, for numbers 1 to 5. CEP 2 on a PEP
// supply gives letter "E" and terminals 8, 7, 6, 5; on a PEU supply the letter is "G". Any other
// number leaves the position empty and the terminals null.
nlohmann::json cep_object(const CepRow& r) {
  const std::uint32_t n = r.cep;
  std::string position;
  nlohmann::json bornes = nullptr;
  if (n >= 1 && n <= 5) {
    const char* letters = r.pep.starts_with("PEU") ? "CGLQU" : "AEJNS";
    position = std::string(1, letters[n - 1]);
    bornes = {4 * n, 4 * n - 1, 4 * n - 2, 4 * n - 3};
  }
  nlohmann::json adresse = nlohmann::json::array();
  // The number is what follows the last L of the text, so "L2" selects the second list. A missing
  // L, trailing text or a number outside 1 to 4 leaves the address an empty array.
  if (std::size_t l = r.pip.find_last_of("Ll"); l != std::string::npos) {
    switch (read_unsigned(text::trim_white_space(std::string_view(r.pip).substr(l + 1))).value_or(0)) {
      case 1: adresse = {"A12 à C12", "A10 à C10", "A6 à C6"}; break;
      case 2: adresse = {"A12 à C12", "A6 à C6", "A4 à C4"}; break;
      case 3: adresse = {"A10 à C10", "A8 à C8", "A4 à C4"}; break;
      case 4: adresse = {"A8 à C8", "A6 à C6", "A4 à C4"}; break;
      default: break;
    }
  }
  return {{"baie", r.post},   {"panier", r.pep}, {"numero", r.cep},  {"position", position}, {"pip", r.pip},
          {"repere", r.label}, {"bornes", bornes}, {"adresse", adresse}, {"page", r.page},      {"facade", r.source}};
}

// Post (BIV/BES), supply (PEP/PEU) and CEP number named by one equipment label.
std::string zone_key(std::uint32_t cep, std::string_view post, std::string_view supply) {
  // The bars keep the three parts apart, as in "2|BIV1|PEP2". Post and supply hold letters and
  // digits, so no two different triples give the same key.
  std::string key = std::to_string(cep);
  key.push_back('|');
  key.append(post);
  key.push_back('|');
  key.append(supply);
  return key;
}

// Finds the supply code first, then the post in the text before it. "BIV1PEP2" with terminal 7 has
// the supply at 4 and the post digit at 3, and gives BIV1, PEP2 and CEP 2. A label without
// equipment or terminal has no candidate.
std::optional<std::tuple<std::string, std::string, std::uint32_t>> zone_label_candidate(const ZoneLabel& label) {
  if (!label.equipment || !label.borne) return std::nullopt;
  const std::string s = keep_ascii_alnum(ascii_upper_text(fold_ocr_confusables(*label.equipment)));
  const std::size_t pep = s.find("PEP");
  const std::size_t peu = s.find("PEU");
  std::size_t j = std::string::npos;
  if (pep != std::string::npos && peu != std::string::npos) {
    // With both codes present the later one is the supply, and the text before it still has to
    // name the post.
    j = std::max(pep, peu);
  } else {
    j = pep != std::string::npos ? pep : peu;
  }
  if (j == std::string::npos || j + 3 >= s.size()) return std::nullopt;
  const std::string supply_prefix = s.substr(j, 3);
  const char supply_digit = s[j + 3];
  const std::string_view before = std::string_view(s).substr(0, j);
  std::size_t l = before.find("BI");
  if (l == std::string_view::npos) l = before.find("BE");
  if (l == std::string_view::npos) return std::nullopt;
  std::string post_prefix;
  std::size_t digit_at = 0;
  if (before.substr(l).starts_with("BES")) {
    post_prefix = "BES";
    digit_at = l + 3;
  } else {
    post_prefix = "BIV";
    // The V may be lost in reading: "BI1" and "BIV1" both become BIV1. A "BE" that is not followed
    // by S also takes this branch.
    digit_at = l + 2 < s.size() && s[l + 2] == 'V' ? l + 3 : l + 2;
  }
  // The post digit has to stand before the supply code; otherwise the P of "PEP" or "PEU" would be
  // tested as that digit.
  if (digit_at >= j) return std::nullopt;
  auto digit = [](char c) -> std::optional<char> {
    if (c >= '0' && c <= '9') return c;
    switch (c) {
      case 'I': case 'L': return '1';
      case 'O': return '0';
      case 'S': return '5';
      case 'Z': return '2';
      default: return std::nullopt;
    }
  };
  auto post_digit = digit(s[digit_at]);
  auto supply = digit(supply_digit);
  if (!post_digit || !supply) return std::nullopt;
  // The CEP of a terminal, rounded up without wrapping for the highest terminal numbers.
  const std::uint32_t b = *label.borne;
  // Terminals 5 to 8 give CEP 2, the inverse of the four terminals per CEP that cep_object lists.
  const std::uint32_t cep = b / 4 + (b % 4 != 0 ? 1 : 0);
  return std::make_tuple(post_prefix + *post_digit, supply_prefix + *supply, cep);
}

}  // namespace

std::string keep_ascii_alnum(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (is_ascii_alnum(c)) out.push_back(c);
  }
  return out;
}

std::string bsp_name_key(std::string_view text) {
  std::string out;
  for (char c : fold_ocr_confusables(text)) {
    if (!is_ascii_alnum(c) || c == 'I' || c == 'T' || c == 'i' || c == 't') continue;
    out.push_back(upper(c));
  }
  return out;
}

std::optional<std::uint32_t> zone_suffix_number(std::string_view zone) {
  const std::size_t dot = zone.rfind('.');
  return read_unsigned(dot == std::string_view::npos ? zone : zone.substr(dot + 1));
}

nlohmann::json build_releve(const ReleveInput& in, const std::vector<CepRow>& rows) {
  nlohmann::json out;
  out["bsp"] = in.bsp;
  out["nomTableau"] = nullptr;
  out["nomDouteux"] = false;
  if (in.second_bsp) {
    const std::string second = replace_all(replace_all(*in.second_bsp, "+", "t"), "\xE2\x80\xA0", "t");
    const float s = designation_similarity(compact_code(in.bsp, false), compact_code(second, false));
    // Below 0.95 the text read at the box becomes "bsp" and the sheet's name moves to
    // "nomTableau". The doubt flag needs different name keys as well, so names that differ just in
    // I, T or case are not flagged.
    if (s < 0.95F) {
      out["bsp"] = second;
      out["nomTableau"] = in.bsp;
      out["nomDouteux"] = bsp_name_key(second) != bsp_name_key(in.bsp);
    }
  }
  out["folio"] = in.folio;
  out["page"] = in.page;
  out["km"] = in.km ? nlohmann::json(*in.km) : nlohmann::json(nullptr);
  const CepRow* row = in.row && *in.row < rows.size() ? &rows[*in.row] : nullptr;
  out["cep"] = row ? cep_object(*row) : nlohmann::json(nullptr);
  // Absent labels give a null schema. An empty list goes on and gives an object with "suite" true
  // and "concorde" false.
  if (!in.labels) {
    out["schema"] = nullptr;
    return out;
  }
  const std::vector<ZoneLabel>& labels = *in.labels;
  nlohmann::json points = nlohmann::json::array();
  nlohmann::json bornes = nlohmann::json::array();
  for (const ZoneLabel& l : labels) {
    points.push_back(l.zone);
    bornes.push_back(l.borne ? nlohmann::json(*l.borne) : nlohmann::json(nullptr));
  }
  bool suite = true;
  if (labels.size() > 1) {
    for (std::size_t i = 0; i + 1 < labels.size() && suite; ++i) {
      auto a = zone_suffix_number(labels[i].zone);
      auto b = zone_suffix_number(labels[i + 1].zone);
      // Numbers have to fall by one from each label to the next, such as 8, 7, 6, 5. The 64-bit
      // sum keeps the highest 32-bit number plus one from wrapping to 0.
      suite = a && b && static_cast<std::uint64_t>(*a) == static_cast<std::uint64_t>(*b) + 1;
    }
  }
  bool concorde = suite && labels.size() == 4 && row && row->cep >= 1 && row->cep <= 5 &&
                  std::any_of(labels.begin(), labels.end(), [](const ZoneLabel& l) { return l.borne.has_value(); });
  if (concorde) {
    const std::uint32_t n = row->cep;
    for (std::uint32_t k = 0; k < 4; ++k) {
      // For CEP 3 the labels have to read 12, 11, 10, 9 in this order. An unread terminal is
      // passed over, which is why the test above asks for at least one that was read.
      if (labels[k].borne && *labels[k].borne != 4 * n - k) concorde = false;
    }
  }
  out["schema"] = {{"points", points}, {"bornes", bornes}, {"suite", suite}, {"concorde", concorde},
                   {"moteur", "windows-ocr"}};
  return out;
}

std::vector<RowMatch> match_rows_by_label(const std::vector<std::string>& texts, const std::vector<CepRow>& rows,
                                          std::vector<bool>& used) {
  // Flags the caller has already set survive the resize; just the added places start as false.
  used.resize(rows.size(), false);
  // Rows by compact code, in order, with how far each list's used rows have been passed.
  std::unordered_map<std::string, std::pair<std::vector<std::size_t>, std::size_t>> by_code;
  for (std::size_t i = 0; i < rows.size(); ++i) by_code[compact_code(rows[i].label, false)].first.push_back(i);
  std::vector<RowMatch> out;
  out.reserve(texts.size());
  for (const std::string& t : texts) {
    const std::string c = compact_code(t, false);
    RowMatch m;
    if (!c.empty()) {
      if (auto it = by_code.find(c); it != by_code.end()) {
        // The position in the list is kept between texts. Flags are set here and not cleared, so a
        // row once passed stays unavailable: with two rows of one code, the first two texts take
        // them in order and a third gets no match.
        auto& [list, next] = it->second;
        while (next < list.size() && used[list[next]]) ++next;
        if (next < list.size()) {
          used[list[next]] = true;
          m = list[next];
        }
      }
    }
    out.push_back(m);
  }
  return out;
}

RowsByZone::RowsByZone(const std::vector<CepRow>& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // A post or supply without letters or digits matches nothing: a group always names both.
    const std::string post = alnum_upper(rows[i].post);
    const std::string supply = alnum_upper(rows[i].pep);
    if (post.empty() || supply.empty()) continue;
    // try_emplace leaves an existing entry alone, so among rows with the same key the first one
    // stays.
    first_.try_emplace(zone_key(rows[i].cep, post, supply), i);
  }
}

RowMatch RowsByZone::find(std::uint32_t cep, std::string_view post, std::string_view supply) const {
  auto it = first_.find(zone_key(cep, post, supply));
  return it == first_.end() ? RowMatch() : RowMatch(it->second);
}

// The labels of a group vote on post, supply and CEP. Terminals 8, 7, 6 and 5 all lead to CEP 2,
// so a single misread label is outvoted. No row is marked as used, so two groups may get the same
// one.
std::vector<RowMatch> match_row_by_zone_labels(const std::vector<std::vector<ZoneLabel>>& groups,
                                               const RowsByZone& rows) {
  std::vector<RowMatch> out;
  for (const auto& group : groups) {
    std::vector<std::pair<std::tuple<std::string, std::string, std::uint32_t>, std::size_t>> candidates;
    for (const ZoneLabel& label : group) {
      auto c = zone_label_candidate(label);
      if (!c) continue;
      auto same = std::find_if(candidates.begin(), candidates.end(), [&](const auto& e) { return e.first == *c; });
      if (same != candidates.end()) {
        ++same->second;
      } else {
        candidates.emplace_back(std::move(*c), 1);
      }
    }
    RowMatch m;
    // best_candidate_by_count reads an element without checking, so an empty list must not reach
    // it.
    if (!candidates.empty()) {
      const auto& [post, supply, cep] = best_candidate_by_count(candidates);
      m = rows.find(cep, post, supply);
    }
    out.push_back(m);
  }
  return out;
}

std::vector<std::vector<std::string>> item_search_codes(const std::vector<std::size_t>& indexes,
                                                        const std::vector<BspItem>& items,
                                                        const std::vector<RowMatch>& matches,
                                                        const std::vector<CepRow>& rows) {
  std::vector<std::vector<std::string>> out;
  for (std::size_t i : indexes) {
    // The item's own code has to come first: assign_chassis_groups compares the front code with
    // the label of the group's row.
    std::vector<std::string> codes{compact_code(items[i].bsp, false)};
    if (i < matches.size() && matches[i] && *matches[i] < rows.size()) {
      codes.push_back(compact_code(rows[*matches[i]].label, false));
    }
    out.push_back(std::move(codes));
  }
  return out;
}

// Scores come back in the order of `indexes`, unsorted. `target` is compared as given, so the
// caller has to pass a compact code.
std::vector<std::pair<std::size_t, float>> rank_items_by_similarity(const std::vector<std::size_t>& indexes,
                                                                    const std::vector<BspItem>& items,
                                                                    std::string_view target) {
  std::vector<std::pair<std::size_t, float>> out;
  for (std::size_t i : indexes) {
    out.emplace_back(i, designation_similarity(compact_code(items[i].bsp, false), target));
  }
  return out;
}

}  // namespace qv::protocol::collection
