/*
 * Turns one bay page into CEP rows by reading it twice, first from its Markdown text and then from
 * the positions of its OCR lines. Each line is cleaned once, and the cleaned texts, kept at the
 * same indices as the lines, drive the search for the post, the CEPs and the supplies. Every CEP
 * then gathers what stands below it and the supply on its left into a geometric row. These rows
 * only complete or extend the Markdown ones, whose non-empty values win. Post, source and page are
 * stamped last, just before the rows join the caller's vector.
 */
#include "protocol/collection/bay_page.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "domain/json/write.hpp"
#include "domain/text.hpp"

namespace qv::protocol::collection {
namespace {

// True for an empty view, so callers test for emptiness themselves.
bool digits_only(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The prefix followed by 1 or 2 ASCII digits.
bool is_code_with_short_number(std::string_view clean, std::string_view prefix) {
  if (!clean.starts_with(prefix)) return false;
  std::string_view rest = clean.substr(prefix.size());
  return !rest.empty() && rest.size() <= 2 && digits_only(rest);
}

// Page number 0 stands for a value that is not a non-negative integer.
std::uint32_t page_of(const nlohmann::json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint32_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint32_t>(v.get<std::int64_t>());
  return 0;
}

}  // namespace

// Lengths and prefixes are tested on this form. Only the bytes a to z change, so accented UTF-8
// letters keep their bytes.
std::string clean_line_text(std::string_view text) {
  std::string out = fold_ocr_confusables(text::trim_white_space(text));
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool is_post_label(const OcrTextLine& line) {
  const std::string c = clean_line_text(line.text);
  return is_code_with_short_number(c, "BIV") || is_code_with_short_number(c, "BES");
}

bool is_cep_label(const OcrTextLine& line) { return is_code_with_short_number(clean_line_text(line.text), "CEP"); }

// Spaces and punctuation other than the hyphen are dropped before matching, and P1P or PLP count
// as PIP misread. "P1P 4 - L12" is kept as "P1P4-L12" and gives "4-L12". Both numbers need one or
// two digits.
std::optional<std::string> read_pip_label(std::string_view clean_text) {
  std::string kept;
  for (char c : clean_text) {
    if (c == '-' || is_ascii_alnum(c)) kept.push_back(c);
  }
  std::string_view k = kept;
  if (!(k.starts_with("PIP") || k.starts_with("P1P") || k.starts_with("PLP"))) return std::nullopt;
  std::string_view rest = k.substr(3);
  const std::size_t at = rest.find("-L");
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view a = rest.substr(0, at);
  std::string_view b = rest.substr(at + 2);
  if (a.empty() || a.size() > 2 || !digits_only(a) || b.empty() || b.size() > 2 || !digits_only(b)) {
    return std::nullopt;
  }
  return std::string(a) + "-L" + std::string(b);
}

namespace {

bool names_supply(std::string_view clean) {
  return is_code_with_short_number(clean, "PEP") || is_code_with_short_number(clean, "PEU");
}

// The candidate must end before the CEP starts, with its top from just under 12 above to just
// under 70 below the CEP's top.
bool lies_left_of(const OcrTextLine& cep, const OcrTextLine& candidate) {
  return cep.left > candidate.right && cep.top - 12 < candidate.top && candidate.top < cep.top + 70;
}

}  // namespace

bool is_supply_left_of(const OcrTextLine& cep, const OcrTextLine& candidate) {
  return names_supply(clean_line_text(candidate.text)) && lies_left_of(cep, candidate);
}

void read_bay_page(const nlohmann::json& bay, const PageTexts& pages, const PageWords& words,
                   std::vector<CepRow>& rows) {
  // The key is tested first because operator[] on a const JSON object must not be given a missing
  // key.
  const std::uint32_t page = bay.is_object() && bay.contains("page") ? page_of(bay["page"]) : 0;
  auto text_it = pages.find(page);
  CepRows markdown = read_cep_rows(text_it == pages.end() ? std::string_view() : std::string_view(text_it->second));
  std::vector<CepRow> list = std::move(markdown.rows);
  std::string post = markdown.post;

  if (auto found = words.find(page); found != words.end()) {
    const std::vector<OcrTextLine>& lines = found->second;
    std::vector<std::string> clean;
    clean.reserve(lines.size());
    for (const OcrTextLine& l : lines) clean.push_back(clean_line_text(l.text));

    std::string post_line_text;
    float best_height = -std::numeric_limits<float>::infinity();
    bool have_post = false;
    std::vector<std::size_t> ceps;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (is_code_with_short_number(clean[i], "BIV") || is_code_with_short_number(clean[i], "BES")) {
        // The tallest post label names the page; at equal height the later line wins.
        if (!have_post || height(lines[i]) >= best_height) {
          best_height = height(lines[i]);
          post_line_text = clean[i];
          have_post = true;
        }
      }
      if (is_code_with_short_number(clean[i], "CEP")) ceps.push_back(i);
    }

    // Which lines name a supply, read once: every CEP of the page looks for the nearest one.
    std::vector<bool> supplies(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) supplies[i] = names_supply(clean[i]);

    std::vector<CepRow> geometric;
    for (std::size_t ci : ceps) {
      const OcrTextLine& c = lines[ci];
      // Half the distance to the nearest CEP of the same row (tops less than 8 apart) bounds the
      // column, so neighbours do not take each other's labels. With centres at 100, 160 and 300,
      // the first reaches 30 to each side. A CEP alone in its row reaches 40.
      float nearest = std::numeric_limits<float>::infinity();
      for (std::size_t oi : ceps) {
        if (oi == ci || !(std::fabs(lines[oi].top - c.top) < 8)) continue;
        nearest = std::min(nearest, std::fabs(centre_x(lines[oi]) - centre_x(c)));
      }
      const float half_gap = std::isinf(nearest) ? 40.0F : nearest * 0.5F;
      std::vector<std::size_t> column;
      for (std::size_t li = 0; li < lines.size(); ++li) {
        const OcrTextLine& l = lines[li];
        if (c.top + 2 < l.top && l.top < c.top + 70 && std::fabs(centre_x(l) - centre_x(c)) <= half_gap) {
          column.push_back(li);
        }
      }
      std::stable_sort(column.begin(), column.end(),
                       [&](std::size_t a, std::size_t b) { return total_less(lines[a].top, lines[b].top); });
      std::string pip;
      std::string label;
      bool have_pip = false;
      bool have_label = false;
      // Going from top to bottom, the first PIP and the first other text win. A PIP line never
      // becomes the label, even when a PIP was already found.
      for (std::size_t li : column) {
        auto p = read_pip_label(clean[li]);
        if (p && !have_pip) {
          pip = *p;
          have_pip = true;
        }
        if (!p && !have_label && clean[li].size() > 4 &&
            std::any_of(clean[li].begin(), clean[li].end(), [](char ch) { return ch >= 'A' && ch <= 'Z'; })) {
          label = clean[li];
          have_label = true;
        }
      }
      std::string supply;
      float supply_distance = std::numeric_limits<float>::infinity();
      for (std::size_t si = 0; si < lines.size(); ++si) {
        if (!supplies[si] || !lies_left_of(c, lines[si])) continue;
        const float d = std::fabs(lines[si].top - c.top);
        // The strict comparison keeps the earlier line when two supplies are equally near in
        // height.
        if (d < supply_distance) {
          supply_distance = d;
          supply = clean[si];
        }
      }
      // The prefix test left one or two digits after "CEP", so the conversion cannot throw.
      // "CEP04" and "CEP4" both give 4.
      const auto number = static_cast<std::uint32_t>(std::stoul(clean[ci].substr(3)));
      if (number == 0) continue;
      // The same CEP number may appear under different supplies, so a duplicate needs both to
      // match; the first one stays.
      const bool seen = std::any_of(geometric.begin(), geometric.end(),
                                    [&](const CepRow& r) { return r.pep == supply && r.cep == number; });
      if (seen) continue;
      geometric.push_back(CepRow{.pep = supply, .label = label, .pip = pip, .cep = number});
    }

    if (post.empty()) post = post_line_text;
    for (CepRow& g : geometric) {
      // An empty supply on either side matches any other. If Markdown has CEP 3 without a supply,
      // a geometric CEP 3 under PEP1 fills that row; a later one under PEP2 then no longer matches
      // it and is added as its own row.
      auto r = std::find_if(list.begin(), list.end(), [&](const CepRow& m) {
        return m.cep == g.cep && (g.pep.empty() || m.pep.empty() || m.pep == g.pep);
      });
      if (r == list.end()) {
        list.push_back(std::move(g));
        continue;
      }
      if (r->pip.empty()) r->pip = g.pip;
      if (r->label.empty()) r->label = g.label;
      if (r->pep.empty()) r->pep = g.pep;
    }
  }

  const auto text_of = [&](const char* key) -> std::string {
    if (!bay.is_object()) return {};
    auto it = bay.find(key);
    return it != bay.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  // The bay's own name serves only when neither reading found a post.
  const std::string row_post = post.empty() ? text_of("nom") : post;
  const nlohmann::json folio = bay.is_object() && bay.contains("folio") ? bay["folio"] : nlohmann::json(nullptr);
  const std::string source = text_of("code") + " f." + json::to_text(folio);
  for (CepRow& r : list) {
    r.post = row_post;
    r.source = source;
    r.page = page;
    rows.push_back(std::move(r));
  }
}

}  // namespace qv::protocol::collection
