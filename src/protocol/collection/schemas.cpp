/*
 * Builds the collection's schema JSON from cover sheets, page texts and positioned OCR lines.
 * parse_collection_schemas first selects the point-emission sheets and flattens them into BSP
 * items, then finds the chassis list and has its bay pages fill the CEP rows. The matching steps
 * write to one shared ItemResults, whose vectors are indexed like the items and whose row numbers
 * point into `rows`. Exact label matching has to run first, then kilometre points and chassis
 * groups page by page, and matching by chassis name last, because each step builds on what the
 * earlier ones left. build_releves finally turns every item and its results into one object.
 */
#include "protocol/collection/schemas.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>

#include "domain/text.hpp"
#include "protocol/collection/bay_page.hpp"

namespace qv::protocol::collection {
namespace {

bool schema_digits_only(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint32_t> schema_read_unsigned(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (!schema_digits_only(s)) return std::nullopt;
  std::uint32_t v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// Null, text and negative values give nullopt. A folio whose page was not found carries null, so
// its items stay out of the steps that work page by page.
std::optional<std::uint32_t> page_number(const nlohmann::json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint32_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint32_t>(v.get<std::int64_t>());
  return std::nullopt;
}

bool contains(std::string_view haystack, std::string_view needle) { return haystack.find(needle) != std::string_view::npos; }

// Letters and digits of the scripts a dossier uses; punctuation, symbols and spaces are not.
bool is_letter_or_digit(char32_t c) {
  if (c < 0x80) return is_ascii_alnum(static_cast<char>(c));
  if (c < 0xC0) return c == 0xAA || c == 0xB2 || c == 0xB3 || c == 0xB5 || c == 0xB9 || c == 0xBA || (c >= 0xBC && c <= 0xBE);
  if (c == 0xD7 || c == 0xF7) return false;
  // The en dash U+2013 falls in this block and is refused, so trim_bsp_piece strips it from the
  // ends of a name.
  if (c >= 0x2000 && c <= 0x2BFF) return c >= 0x2070 && c <= 0x209F;  // punctuation and symbols; super/subscripts
  if (c >= 0x3000 && c <= 0x303F) return false;
  if (c >= 0xFE30 && c <= 0xFE4F) return false;
  if (c >= 0xFF00 && c <= 0xFF0F) return false;
  if (c == 0xFFFD) return false;
  return true;
}

bool keeps_in_bsp_text(char32_t c) { return c == '+' || c == ',' || c == '.' || is_letter_or_digit(c); }

// Trims characters that are neither letters, digits, "+", "," nor ".".
std::string_view trim_bsp_piece(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    auto d = text::decode_utf8_at(s, start);
    if (d && keeps_in_bsp_text(d->code)) break;
    start += d ? d->length : 1;
  }
  std::size_t end = s.size();
  while (end > start) {
    // Steps back over UTF-8 continuation bytes to the lead byte, so a three-byte dash at the end
    // is tested and removed as one character. If the bytes do not decode to a character ending
    // exactly at `end`, a single byte is dropped, which keeps the loop moving on malformed text.
    std::size_t back = end - 1;
    while (back > start && (static_cast<unsigned char>(s[back]) & 0xC0) == 0x80) --back;
    auto d = text::decode_utf8_at(s, back);
    if (d && back + d->length == end && keeps_in_bsp_text(d->code)) break;
    end = d && back + d->length == end ? back : end - 1;
  }
  return s.substr(start, end - start);
}

// Gives at least one piece, and keeps empty ones. The pieces are views into `s`, which has to
// outlive them, and `sep` must not be empty or the loop would not advance.
std::vector<std::string_view> split(std::string_view s, std::string_view sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    std::size_t at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + sep.size();
  }
  return out;
}

bool begins_with_bsp(std::string_view text) { return normalize_ocr_text(text).starts_with("BSP"); }

// A designation typed over two lines of its cell, or with no-break spaces around its dashes, still splits
// into its BSP texts: each line feed and each no-break space reads as a space, every other character stays.
std::vector<std::string> bsp_texts_of(std::string_view designation) {
  std::string d;
  d.reserve(designation.size());
  for (std::size_t i = 0; i < designation.size(); ++i) {
    if (designation[i] == '\n') {
      d.push_back(' ');
    } else if (designation.substr(i).starts_with("\xC2\xA0")) {
      d.push_back(' ');
      // The no-break space takes two bytes; this skips the second one, which would otherwise be
      // left in the text as a stray byte.
      ++i;
    } else {
      d.push_back(designation[i]);
    }
  }
  std::vector<std::string> out;
  for (std::string_view piece : split(d, " - ")) {
    for (std::string_view sub : split(piece, " \xE2\x80\x93 ")) {
      std::string_view t = trim_bsp_piece(sub);
      // Pieces are copied because they point into the local `d`. "BSP 1 - BSP 2" gives two texts,
      // while a dash without spaces around it does not split, and a piece that does not begin with
      // BSP is dropped.
      if (begins_with_bsp(t)) out.emplace_back(t);
    }
  }
  return out;
}

// Counts different words made of CEP and one or two digits, so a code repeated on the page counts
// once. A count of zero is what makes parse_collection_schemas pass over a page as a bay.
std::size_t cep_code_count(std::string_view page_text) {
  std::set<std::string> codes;
  for (std::string& w : code_words(normalize_ocr_text(page_text))) {
    if ((w.size() == 4 || w.size() == 5) && w.starts_with("CEP") && schema_digits_only(std::string_view(w).substr(3))) {
      codes.insert(std::move(w));
    }
  }
  return codes.size();
}

// The length test keeps out a line with nothing more than "BSP" and one further byte.
bool is_bsp_line(const OcrTextLine& l) { return l.text.size() > 4 && begins_with_bsp(l.text); }

}  // namespace

// Items come out in sheet, folio and text order, and that order fixes the indexes used in
// ItemResults. A text found on two folios gives two items. Parts of an unexpected JSON type are
// skipped, and a missing folio or page becomes null.
std::vector<BspItem> collect_bsp_items(const nlohmann::json& bsp_sheets) {
  std::vector<BspItem> items;
  if (!bsp_sheets.is_array()) return items;
  for (const auto& sheet : bsp_sheets) {
    if (!sheet.is_object() || !sheet.contains("folios") || !sheet["folios"].is_array()) continue;
    for (const auto& folio : sheet["folios"]) {
      if (!folio.is_object() || !folio.contains("bsp") || !folio["bsp"].is_array()) continue;
      for (const auto& b : folio["bsp"]) {
        if (!b.is_string()) continue;
        items.push_back({b.get<std::string>(), folio.value("folio", nlohmann::json()), folio.value("page", nlohmann::json())});
      }
    }
  }
  return items;
}

// Works in two passes: equal compact codes first, then codes compared with the rows' long numbers
// dropped. `results` must already have a place for each item, and `used` keeps both passes from
// giving one row to two items.
void match_items_exactly(const std::vector<BspItem>& items, const std::vector<CepRow>& rows, ItemResults& results,
                         std::vector<bool>& used) {
  std::vector<std::string> texts;
  for (const BspItem& i : items) texts.push_back(i.bsp);
  const std::vector<RowMatch> first = match_rows_by_label(texts, rows, used);
  for (std::size_t i = 0; i < items.size(); ++i) results.row[i] = first[i];
  // Rows by their label with long numbers dropped, computed on first need.
  std::unordered_map<std::string, std::vector<std::size_t>> by_short_code;
  bool indexed = false;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (results.row[i]) continue;
    const std::string k0 = compact_code(items[i].bsp, false);
    const std::string k1 = compact_code(items[i].bsp, true);
    // An item whose own name loses something when long numbers are dropped stays unmatched here,
    // since the number that sets it apart would be ignored.
    if (k0 != k1) continue;
    if (!indexed) {
      for (std::size_t r = 0; r < rows.size(); ++r) by_short_code[compact_code(rows[r].label, true)].push_back(r);
      indexed = true;
    }
    auto same = by_short_code.find(k1);
    if (same == by_short_code.end()) continue;
    std::optional<std::size_t> only;
    std::size_t free = 0;
    for (std::size_t r : same->second) {
      if (used[r]) continue;
      only = r;
      // A second free row already makes the choice ambiguous, so counting stops; the item is
      // matched just when exactly one row is free.
      if (++free > 1) break;
    }
    if (free == 1) {
      results.row[i] = *only;
      used[*only] = true;
    }
  }
}

// `b` is the BSP line and `c` the line that may hold its kilometre point. A normalised "KM :
// 12.450" leaves "12.450" and returns "12,450", together with the vertical distance the caller
// uses to pick the closest line.
std::optional<std::pair<float, std::string>> read_kilometre_label(const OcrTextLine& b, const OcrTextLine& c) {
  const std::string t = normalize_ocr_text(c.text);
  const std::size_t km = t.rfind("KM");
  if (km == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(t).substr(km + 2);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '.' || rest.front() == ':')) rest.remove_prefix(1);
  rest = text::trim_white_space(rest);
  const std::size_t sep = rest.find_first_of(".,");
  // Exactly one separator is required: "12" and "1.234.5" are both refused.
  if (sep == std::string_view::npos || rest.find_first_of(".,", sep + 1) != std::string_view::npos) return std::nullopt;
  if (!schema_digits_only(rest.substr(0, sep)) || !schema_digits_only(rest.substr(sep + 1))) return std::nullopt;
  const float dy = c.top - b.top;
  // The label's top has to lie less than 40 below the top of the BSP line, and the left edges less
  // than 120 apart. Written as a negated condition, the test also refuses NaN coordinates.
  if (!(dy > 0 && dy < 40 && std::fabs(c.left - b.left) < 120)) return std::nullopt;
  std::string value(rest);
  value[sep] = ',';
  return std::make_pair(dy, std::move(value));
}

void read_item_kilometre_points(const std::vector<BspItem>& items, const std::vector<std::size_t>& page_items,
                                const std::vector<OcrTextLine>& lines, ItemResults& results) {
  for (const OcrTextLine& b : lines) {
    if (!is_bsp_line(b)) continue;
    std::optional<std::pair<float, std::string>> found;
    for (const OcrTextLine& c : lines) {
      auto r = read_kilometre_label(b, c);
      // The smallest vertical distance wins, and on equal distances the line met first stays.
      if (r && (!found || r->first < found->first)) found = std::move(r);
    }
    if (!found) continue;
    const std::string q(text::trim_white_space(compact_code(b.text, false)));
    auto scores = rank_items_by_similarity(page_items, items, q);
    if (scores.empty()) continue;
    std::stable_sort(scores.begin(), scores.end(), [](const auto& x, const auto& y) { return total_less(y.second, x.second); });
    // The best item needs 0.8 and a lead of 0.05 over the second: 0.90 against 0.84 is taken, 0.90
    // against 0.87 is not. There is one score per page item, so reading scores[1] requires the
    // check for a single item before it.
    const bool taken =
        scores[0].second >= 0.8F && (page_items.size() == 1 || scores[0].second - scores[1].second >= 0.05F);
    // A value already stored stays, so the first line assigned to an item decides.
    if (taken && !results.km[scores[0].first]) results.km[scores[0].first] = found->second;
  }
}

// Returns the full position and its zone and row part. A folded text "21.RI.OS" splits into "1",
// "I" and "OS", which are corrected to 1, 1 and 05 and give "Z1.R1.05" and "Z1.R1". White space is
// removed beforehand so that gaps inside a mark do not hide the ".R".
std::optional<std::pair<std::string, std::string>> read_zone_mark(const OcrTextLine& line) {
  std::string folded(text::trim_white_space(fold_ocr_confusables(line.text)));
  std::size_t first = 0;
  while (first < folded.size() && !is_ascii_alnum(folded[first])) ++first;
  std::string t;
  std::string_view rest = std::string_view(folded).substr(first);
  for (std::size_t i = 0; i < rest.size();) {
    auto d = text::decode_utf8_at(rest, i);
    const std::size_t len = d ? d->length : 1;
    if (!(d && text::is_white_space(d->code))) {
      for (std::size_t k = 0; k < len; ++k) {
        char c = rest[i + k];
        t.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
      }
    }
    i += len;
  }
  // A leading 2 is accepted as a misread Z; the result is written with Z in both cases.
  if (t.empty() || (t[0] != 'Z' && t[0] != '2')) return std::nullopt;
  std::string_view s = std::string_view(t).substr(1);
  const std::size_t r = s.find(".R");
  if (r == std::string_view::npos) return std::nullopt;
  std::string zone(s.substr(0, r));
  std::string_view after = s.substr(r + 2);
  const std::size_t dot = after.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string row(after.substr(0, dot));
  std::string position(after.substr(dot + 1));
  // Look-alike letters are corrected after the split, because each part has its own set: O in the
  // zone, I, L and O in the row, and S as well in the position.
  for (char& c : zone) c = c == 'O' ? '0' : c;
  for (char& c : row) c = c == 'I' || c == 'L' ? '1' : c == 'O' ? '0' : c;
  for (char& c : position) c = c == 'I' || c == 'L' ? '1' : c == 'O' ? '0' : c == 'S' ? '5' : c;
  for (const std::string* part : {&zone, &row, &position}) {
    // Each part needs one to three digits. A further dot ends up in the position and fails this
    // test.
    if (part->size() > 3 || !schema_digits_only(*part)) return std::nullopt;
  }
  return std::make_pair("Z" + zone + ".R" + row + "." + position, "Z" + zone + ".R" + row);
}

// Collects the zone marks, pairs equipment lines with the mark to their right, then adds positions
// that have a mark but no equipment. The result is sorted from top to bottom, as group_zone_labels
// requires.
std::vector<ZoneLabel> read_zone_labels(const std::vector<OcrTextLine>& lines) {
  std::vector<ZoneMark> marks;
  for (const OcrTextLine& l : lines) {
    auto m = read_zone_mark(l);
    if (!m) continue;
    // The same zone within 4 vertically and 30 sideways is one mark read twice; farther apart,
    // both are kept.
    const bool repeated = std::any_of(marks.begin(), marks.end(), [&](const ZoneMark& k) {
      return k.zone == m->first && std::fabs(centre_y(k.line) - centre_y(l)) < 4 && std::fabs(k.line.left - l.left) < 30;
    });
    if (!repeated) marks.push_back({m->first, m->second, l});
  }
  std::vector<bool> taken(marks.size(), false);
  std::vector<ZoneLabel> labels;
  for (const OcrTextLine& e : lines) {
    if (!(contains(e.text, "PEP") || contains(e.text, "PEU") || contains(e.text, "BIV") || contains(e.text, "BES"))) {
      continue;
    }
    std::optional<std::size_t> nearest;
    for (std::size_t i = 0; i < marks.size(); ++i) {
      const OcrTextLine& z = marks[i].line;
      // The mark's height is limited to 6 to 10, so the allowed vertical offset is 4.8 to 8
      // however badly the box was measured. A mark 14 high counts as 10 and allows 8.
      const float h = std::clamp(height(z), 6.0F, 10.0F);
      // The mark may overlap the end of the equipment line by up to 2. Among the marks that fit,
      // the leftmost is the nearest.
      if (z.left >= e.right - 2 && std::fabs(centre_y(z) - centre_y(e)) <= 0.8F * h &&
          (!nearest || z.left < marks[*nearest].line.left)) {
        nearest = i;
      }
    }
    // When the nearest mark already belongs to an earlier line, this line is dropped; it does not
    // move on to a mark farther right, which would belong to another column.
    if (!nearest || taken[*nearest]) continue;
    taken[*nearest] = true;
    const ZoneMark& z = marks[*nearest];
    std::string_view trimmed = text::trim_white_space(e.text);
    std::size_t run = trimmed.size();
    while (run > 0 && trimmed[run - 1] >= '0' && trimmed[run - 1] <= '9') --run;
    std::optional<std::uint32_t> borne;
    const std::size_t digits = trimmed.size() - run;
    // The terminal is the one or two digits after a final dot: "PEP1.12" gives 12, "PEP112" gives
    // none. The length limit also keeps std::stoul within range.
    if (digits >= 1 && digits <= 2 && run > 0 && trimmed[run - 1] == '.') {
      borne = static_cast<std::uint32_t>(std::stoul(std::string(trimmed.substr(run))));
    }
    labels.push_back({z.zone, z.short_zone, e.text, borne, centre_y(z.line), z.line.left});
  }

  if (!marks.empty()) {
    std::optional<float> median;
    if (!labels.empty()) {
      std::vector<float> lefts;
      for (const ZoneLabel& l : labels) lefts.push_back(l.left);
      std::sort(lefts.begin(), lefts.end(), total_less);
      // The median left edge stands for the column of the labelled marks, so one label far off to
      // the side does not move it much. For four labels it is the third smallest.
      median = lefts[lefts.size() / 2];
    }
    std::vector<std::size_t> free;
    for (std::size_t i = 0; i < marks.size(); ++i) {
      if (taken[i]) continue;
      const float cy = centre_y(marks[i].line);
      const float reach = 1.5F * at_least_one(height(marks[i].line));
      // A mark closer than one and a half heights to a label is taken for the same line and not
      // for an empty position. Without any labels, each mark left over passes.
      if (std::all_of(labels.begin(), labels.end(), [&](const ZoneLabel& l) { return std::fabs(cy - l.centre_y) > reach; })) {
        free.push_back(i);
      }
    }
    std::stable_sort(free.begin(), free.end(),
                     [&](std::size_t a, std::size_t b) { return total_less(centre_y(marks[a].line), centre_y(marks[b].line)); });
    std::vector<std::vector<std::size_t>> rows_of_marks;
    for (std::size_t i : free) {
      if (!rows_of_marks.empty()) {
        // Marks are compared with the first mark of the row, not the last one added, so a slanting
        // series cannot stretch a row downwards step by step.
        const OcrTextLine& head = marks[rows_of_marks.back().front()].line;
        const float reach = 1.5F * std::max(at_least_one(height(head)), at_least_one(height(marks[i].line)));
        if (reach >= std::fabs(centre_y(marks[i].line) - centre_y(head))) {
          rows_of_marks.back().push_back(i);
          continue;
        }
      }
      rows_of_marks.push_back({i});
    }
    std::vector<ZoneLabel> empty_positions;
    for (const auto& row : rows_of_marks) {
      std::optional<std::size_t> chosen;
      for (std::size_t i : row) {
        // One mark is chosen per row: the closest to the labelled column, or the leftmost when
        // there is no labelled column.
        const float key = median ? std::fabs(marks[i].line.left - *median) : marks[i].line.left;
        const float best = !chosen ? 0 : median ? std::fabs(marks[*chosen].line.left - *median) : marks[*chosen].line.left;
        if (!chosen || key < best) chosen = i;
      }
      // A row whose best mark is still more than 40 from the column adds nothing.
      if (median && std::fabs(marks[*chosen].line.left - *median) > 40) continue;
      const ZoneMark& z = marks[*chosen];
      // An empty position has neither equipment nor terminal, so it has no vote on the chassis
      // name or row, but it does count in the group's size and number sequence.
      empty_positions.push_back({z.zone, z.short_zone, std::nullopt, std::nullopt, centre_y(z.line), z.line.left});
    }
    labels.insert(labels.end(), empty_positions.begin(), empty_positions.end());
  }

  // The sort is stable and empty positions were added last, so at equal height a label with
  // equipment comes first and is the one kept by the duplicate test below.
  std::stable_sort(labels.begin(), labels.end(),
                   [](const ZoneLabel& a, const ZoneLabel& b) { return total_less(a.centre_y, b.centre_y); });
  std::vector<ZoneLabel> kept;
  for (ZoneLabel& l : labels) {
    if (!kept.empty() && kept.back().zone == l.zone && std::fabs(l.centre_y - kept.back().centre_y) < 2) continue;
    kept.push_back(std::move(l));
  }
  return kept;
}

// A group holds up to four labels of one zone and row, each less than 60 below the one before; a
// fifth label opens a new group. The input has to be sorted by height, because a negative gap
// would pass the distance test. No group is empty, which assign_chassis_groups relies on.
std::vector<std::vector<ZoneLabel>> group_zone_labels(const std::vector<ZoneLabel>& sorted_labels) {
  std::vector<std::vector<ZoneLabel>> groups;
  for (const ZoneLabel& l : sorted_labels) {
    if (!groups.empty()) {
      auto& g = groups.back();
      if (g.size() < 4 && l.short_zone == g.front().short_zone && l.centre_y - g.back().centre_y < 60) {
        g.push_back(l);
        continue;
      }
    }
    groups.push_back({l});
  }
  return groups;
}

// Each equipment text votes with what stands before its post code, and the most frequent value is
// the name. The result is empty when no label has equipment.
std::string chassis_group_name(const std::vector<ZoneLabel>& group) {
  std::vector<std::pair<std::string, std::size_t>> counts;
  for (const ZoneLabel& l : group) {
    if (!l.equipment) continue;
    std::string u = *l.equipment;
    for (char& c : u) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    std::size_t cut = std::string::npos;
    for (std::string_view code : {"BIV", "BES", "BI", "BM", "BN"}) {
      const std::size_t at = u.find(code);
      // The earliest code at offset 5 or later ends the name: "AB12-BIV1.PEP2" is cut to "AB12-"
      // before folding. A code found nearer the start is taken as part of the name, and a text
      // without a cut is used whole.
      if (at != std::string::npos && at >= 5) cut = std::min(cut, at);
    }
    if (cut != std::string::npos) u.resize(cut);
    std::string value = keep_ascii_alnum(fold_digit_lookalikes(u));
    auto same = std::find_if(counts.begin(), counts.end(), [&](const auto& e) { return e.first == value; });
    if (same != counts.end()) {
      ++same->second;
    } else {
      counts.emplace_back(std::move(value), 1);
    }
  }
  if (counts.empty()) return {};
  // Equal counts go to the value that first appeared later.
  std::size_t best = 0;
  for (std::size_t i = 1; i < counts.size(); ++i) {
    if (counts[i].second >= counts[best].second) best = i;
  }
  return counts[best].first;
}

// Scores each group against each item of the page, then assigns from the highest score down, at
// most one group per item. `search_codes` must run parallel to `page_items`.
void assign_chassis_groups(const std::vector<std::size_t>& page_items,
                           const std::vector<std::vector<std::string>>& search_codes,
                           const std::vector<std::vector<ZoneLabel>>& groups, const std::vector<CepRow>& rows,
                           const RowsByZone& rows_by_zone, const std::vector<OcrTextLine>& lines,
                           ItemResults& results) {
  const std::vector<RowMatch> group_rows = match_row_by_zone_labels(groups, rows_by_zone);
  struct Triple {
    std::size_t g;
    std::size_t p;  // position in page_items
    float s;
  };
  std::vector<Triple> triples;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const std::string name = chassis_group_name(groups[g]);
    for (std::size_t p = 0; p < page_items.size(); ++p) {
      const std::vector<std::string>& codes = search_codes[p];
      float s = 0;
      for (const std::string& c : codes) s = std::max(s, designation_similarity(c, name));
      if (const RowMatch& r = group_rows[g]) {
        // An item already matched to the row its group's labels name is certain and gets the top
        // score. Otherwise its own code is also compared with that row's label, which helps when
        // the chassis name was badly read.
        if (results.row[page_items[p]] == r) s = 1;
        if (!codes.empty()) s = std::max(s, designation_similarity(codes.front(), compact_code(rows[*r].label, false)));
      }
      triples.push_back({g, p, s});
    }
  }
  std::stable_sort(triples.begin(), triples.end(), [](const Triple& a, const Triple& b) { return total_less(b.s, a.s); });
  std::vector<bool> g_done(groups.size(), false);
  std::vector<bool> p_done(page_items.size(), false);
  for (const Triple& t : triples) {
    if (t.s < 0.6F || g_done[t.g] || p_done[t.p]) continue;
    // Another unassigned item within 0.01 for the same group makes the pair ambiguous, and it is
    // passed over; 0.85 against 0.845 is not decided by such a small difference. Items already
    // assigned no longer compete.
    const bool ambiguous = std::any_of(triples.begin(), triples.end(), [&](const Triple& o) {
      return o.g == t.g && o.p != t.p && !p_done[o.p] && std::fabs(o.s - t.s) < 0.01F;
    });
    if (ambiguous) continue;
    g_done[t.g] = true;
    p_done[t.p] = true;
    const std::size_t item = page_items[t.p];
    if (results.labels[item]) continue;
    results.labels[item] = groups[t.g];
    const float y = groups[t.g].back().centre_y;
    const OcrTextLine* below = nullptr;
    for (const OcrTextLine& l : lines) {
      // Looks for the BSP line that starts less than 70 below the group's last label, and keeps
      // the highest one. Its text becomes the second name that build_releve compares with the
      // sheet's.
      if (is_bsp_line(l) && l.top > y && l.top < y + 70 && (!below || l.top < below->top)) below = &l;
    }
    results.second_bsp[item] =
        below ? std::optional<std::string>(std::string(text::trim_white_space(below->text))) : std::nullopt;
    // The row named by the zone labels replaces an earlier exact match; without such a row, the
    // earlier match stays.
    if (group_rows[t.g]) results.row[item] = group_rows[t.g];
  }
}

void match_by_chassis_name(const std::vector<BspItem>& items, const std::vector<CepRow>& rows, ItemResults& results) {
  // The taken rows are derived again from the results, since assign_chassis_groups changes rows
  // there without touching the `used` flags of the exact matching.
  std::vector<bool> taken(rows.size(), false);
  for (const RowMatch& m : results.row) {
    if (m && *m < rows.size()) taken[*m] = true;
  }
  // Rows with a label, by its key, computed on first need.
  std::unordered_map<std::string, std::vector<std::size_t>> by_key;
  bool indexed = false;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!results.labels[i] || results.row[i]) continue;
    if (!indexed) {
      for (std::size_t r = 0; r < rows.size(); ++r) {
        // A row without a label stays out of the index, as its key could equal that of a group
        // without a name.
        if (rows[r].label.empty()) continue;
        std::string upper = rows[r].label;
        for (char& c : upper) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        // Labels go through the same capitals and look-alike folding as chassis_group_name
        // applies, so both sides of the look-up are in one form.
        by_key[compact_code(fold_digit_lookalikes(upper), false)].push_back(r);
      }
      indexed = true;
    }
    auto same = by_key.find(compact_code(chassis_group_name(*results.labels[i]), false));
    if (same == by_key.end()) continue;
    std::optional<std::size_t> only;
    std::size_t free = 0;
    for (std::size_t r : same->second) {
      if (taken[r]) continue;
      only = r;
      if (++free > 1) break;
    }
    // As in the exact matching, two or more free rows leave the item without a match.
    if (free == 1) {
      results.row[i] = *only;
      taken[*only] = true;
    }
  }
}

nlohmann::json build_releves(const std::vector<BspItem>& items, const ItemResults& results,
                             const std::vector<CepRow>& rows) {
  nlohmann::json out = nlohmann::json::array();
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The values fill ReleveInput by position, so their order has to follow its member order.
    // Items with no result still get an object, which keeps the output parallel to `items`.
    out.push_back(build_releve({items[i].bsp, items[i].folio, items[i].page, results.row[i], results.labels[i],
                                results.km[i], results.second_bsp[i]},
                               rows));
  }
  return out;
}

nlohmann::json parse_collection_schemas(const SchemaInputs& in) {
  // Point-emission sheets.
  nlohmann::json bsp_sheets = nlohmann::json::array();
  std::vector<std::string> distinct;
  for (const CoverSheet& sheet : in.sheets) {
    if (sheet.nature != "document") continue;
    const std::size_t n = sheet.lignes.size();
    const std::size_t b = static_cast<std::size_t>(std::count_if(
        sheet.lignes.begin(), sheet.lignes.end(), [](const CoverSheetLine& l) { return begins_with_bsp(l.designation); }));
    // A sheet qualifies by its title or when at least half of its lines begin with BSP: 3 of 6 is
    // enough, 2 of 5 is not. Requiring one such line keeps out sheets without lines.
    if (!contains(normalize_ocr_text(sheet.titre), "EMISSIONS PONCTUELLES") && !(b > 0 && 2 * b >= n)) continue;
    nlohmann::json folios = nlohmann::json::array();
    for (const CoverSheetLine& line : sheet.lignes) {
      const std::vector<std::string> texts = bsp_texts_of(line.designation);
      for (const std::string& t : texts) {
        // This list serves the "bspCount" total, so a text on several folios counts once there
        // although it gives several items.
        if (std::find(distinct.begin(), distinct.end(), t) == distinct.end()) distinct.push_back(t);
      }
      nlohmann::json page = nullptr;
      // The page stays null if the number cannot be read, the sheet's code is unknown or the folio
      // is not listed under it.
      if (auto number = schema_read_unsigned(line.numero)) {
        if (auto code = in.folios.find(sheet.code); code != in.folios.end()) {
          if (auto f = code->second.find(*number); f != code->second.end()) page = f->second;
        }
      }
      folios.push_back({{"folio", line.numero}, {"page", page}, {"bsp", texts}});
    }
    bsp_sheets.push_back({{"code", sheet.code}, {"titre", sheet.titre}, {"page", sheet.pages.front()}, {"folios", folios}});
  }

  // Chassis list and its bays.
  const auto names_chassis = [](std::string_view text) {
    const std::string n = normalize_ocr_text(text);
    return contains(n, "CHASSIS") && !contains(n, "ETIQUETTE");
  };
  const CoverSheet* chassis_list = nullptr;
  for (const CoverSheet& s : in.sheets) {
    if (s.nature == "bordereau" && names_chassis(s.titre)) {
      chassis_list = &s;
      break;
    }
  }
  // Without a chassis list of its own nature, the first fitting line of the general list is
  // followed to the sheet whose code is that line's number.
  if (!chassis_list && in.bordereau) {
    auto line = std::find_if(in.bordereau->lignes.begin(), in.bordereau->lignes.end(),
                             [&](const CoverSheetLine& l) { return names_chassis(l.designation); });
    if (line != in.bordereau->lignes.end()) {
      auto s = std::find_if(in.sheets.begin(), in.sheets.end(), [&](const CoverSheet& c) { return c.code == line->numero; });
      if (s != in.sheets.end()) chassis_list = &*s;
    }
  }
  nlohmann::json chassis = nullptr;
  std::vector<CepRow> rows;
  if (chassis_list) {
    nlohmann::json baies = nlohmann::json::array();
    for (const CoverSheetLine& line : chassis_list->lignes) {
      auto code = in.folios.find(line.numero);
      if (code == in.folios.end()) continue;
      // The bays' names from the document of that code: the first line of each folio number.
      std::unordered_map<std::string_view, std::string_view> designations;
      auto doc = std::find_if(in.sheets.begin(), in.sheets.end(),
                              [&](const CoverSheet& c) { return c.nature == "document" && c.code == line.numero; });
      if (doc != in.sheets.end()) {
        for (const CoverSheetLine& x : doc->lignes) designations.try_emplace(x.numero, x.designation);
      }
      for (const auto& [folio, page] : code->second) {
        auto text_it = in.pages.find(page);
        const std::string_view page_text = text_it == in.pages.end() ? std::string_view() : std::string_view(text_it->second);
        const std::size_t ceps = cep_code_count(page_text);
        if (ceps == 0) continue;
        std::optional<std::string> nom;
        if (auto l = designations.find(std::to_string(folio)); l != designations.end()) {
          nom = std::string(text::trim_white_space(l->second));
        }
        // The bay's name comes from its document's line where there is one, and otherwise from the
        // post read on the page itself.
        if (!nom) nom = read_cep_rows(page_text).post;
        baies.push_back({{"code", line.numero}, {"designation", line.designation}, {"folio", folio},
                         {"page", page}, {"cep", ceps}, {"nom", *nom}});
      }
    }
    // This has to finish before any item is matched, because RowsByZone and the results hold
    // indexes into `rows`, and before `baies` is moved into the chassis object below.
    for (const auto& bay : baies) read_bay_page(bay, in.pages, in.page_words, rows);
    chassis = {{"code", chassis_list->code}, {"titre", chassis_list->titre}, {"page", chassis_list->pages.front()},
               {"baies", std::move(baies)}};
  }

  // BSP items, their rows, kilometre points and chassis.
  const std::vector<BspItem> items = collect_bsp_items(bsp_sheets);
  ItemResults results(items.size());
  std::vector<bool> used(rows.size(), false);
  match_items_exactly(items, rows, results, used);
  // The items of each page, pages in ascending order, items in their own order.
  std::map<std::uint32_t, std::vector<std::size_t>> items_by_page;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (auto p = page_number(items[i].page)) items_by_page[*p].push_back(i);
  }
  const RowsByZone rows_by_zone(rows);
  for (const auto& [page, page_items] : items_by_page) {
    auto words = in.page_words.find(page);
    if (words == in.page_words.end()) continue;
    // Read after the exact matching, so an item that has a row is also searched by that row's
    // label, and before assign_chassis_groups changes the rows of this page.
    const auto codes = item_search_codes(page_items, items, results.row, rows);
    read_item_kilometre_points(items, page_items, words->second, results);
    const auto groups = group_zone_labels(read_zone_labels(words->second));
    assign_chassis_groups(page_items, codes, groups, rows, rows_by_zone, words->second, results);
  }
  match_by_chassis_name(items, rows, results);

  // The items hold their own copies of names, folios and pages, so moving `bsp_sheets` out here
  // does not affect the objects built from them.
  return {{"bsp", std::move(bsp_sheets)},
          {"bspCount", distinct.size()},
          {"chassis", std::move(chassis)},
          {"releves", build_releves(items, results, rows)}};
}

}  // namespace qv::protocol::collection
