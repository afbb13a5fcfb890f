// The collection parser over a recorded-like dossier of 2,000 pages (1,000 bay pages with their Markdown
// tables and OCR lines, 1,000 schematic pages with BSP labels, kilometre points and chassis), each timed in
// the same iterations as its plain side:
// - normalising each page text and each OCR line and cutting it into code words, against the same rules
//   written as one plain loop (a UTF-8 decode, one table of the folded characters, a split on what is not
//   a letter, a digit or "-"); both give the same words;
// - `parse_collection_schemas` over those pages, and the whole `assemble_collection` over the same pages
//   with their cover sheets and folio marks, against the floor every reading of them pays: that plain
//   normalise-and-cut of every text it is given (the page texts, with their folio marks for the assembly,
//   and every OCR line). A full reading written a second time would be the parser again, so the plain side
//   here is what any reader must do at least, not the same result.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "protocol/collection/assembly.hpp"
#include "protocol/collection/ocr_text.hpp"
#include "protocol/collection/schemas.hpp"
#include "side_by_side.hpp"

namespace {

using namespace qv::protocol::collection;

struct Dossier {
  std::vector<CoverSheet> sheets;
  FolioIndex folios;
  PageTexts pages;
  PageWords words;
};

const Dossier& dossier() {
  static const Dossier d = [] {
    constexpr std::uint32_t kBays = 1000;
    constexpr std::uint32_t kSchemas = 1000;
    Dossier d;
    CoverSheet bsp{.pages = {1}, .nature = "document", .code = "E30", .titre = "Emissions ponctuelles"};
    CoverSheet list{.pages = {2}, .nature = "bordereau", .code = "E40", .titre = "Liste des chassis",
                    .lignes = {{"Baies", "E50", ""}}};
    for (std::uint32_t b = 0; b < kBays; ++b) {
      const std::uint32_t page = 3 + b;
      d.folios["E50"][b + 1] = page;
      std::string text = "Baie BIV" + std::to_string(b % 9 + 1) + "\n";
      std::vector<OcrTextLine>& lines = d.words[page];
      lines.push_back({"BIV" + std::to_string(b % 9 + 1), 10, 10, 60, 40});
      for (std::uint32_t c = 1; c <= 8; ++c) {
        const std::string label = "CAB" + std::to_string(b * 8 + c);
        text += "| PEP" + std::to_string(c % 4 + 1) + " | CEP" + std::to_string(c) + " " + label + " PIP" +
                std::to_string(c) + "-L" + std::to_string(c % 4 + 1) + " |\n";
        const float x = 100.0F + 40.0F * static_cast<float>(c);
        lines.push_back({"CEP" + std::to_string(c), x, 100, x + 30, 110});
        lines.push_back({"PIP " + std::to_string(c) + "-L2", x, 115, x + 30, 125});
        lines.push_back({label + " VOIE", x, 128, x + 30, 138});
        lines.push_back({"PEP" + std::to_string(c % 4 + 1), x - 40, 105, x - 5, 115});
      }
      d.pages[page] = std::move(text);
    }
    for (std::uint32_t s = 0; s < kSchemas; ++s) {
      const std::uint32_t page = 3 + kBays + s;
      d.folios["E30"][s + 1] = page;
      std::string designation;
      std::vector<OcrTextLine>& lines = d.words[page];
      d.pages[page] = "Schéma " + std::to_string(s);
      for (std::uint32_t i = 0; i < 2; ++i) {
        const std::uint32_t n = s * 2 + i;
        const std::string name = "BSP " + std::to_string(n);
        designation += (i ? " - " : "") + name;
        const float x = 100.0F + 300.0F * static_cast<float>(i);
        lines.push_back({name, x, 100, x + 40, 110});
        lines.push_back({"KM " + std::to_string(n) + ".5", x, 115, x + 40, 125});
        for (std::uint32_t k = 0; k < 4; ++k) {
          const float y = 200.0F + 20.0F * static_cast<float>(k);
          lines.push_back({"CAB" + std::to_string(n * 4) + " BIV1 PEP1." + std::to_string(4 - k), x, y, x + 80, y + 10});
          lines.push_back({"Z1.R" + std::to_string(n % 90 + 1) + "." + std::to_string(4 - k), x + 82, y, x + 120, y + 10});
        }
      }
      bsp.lignes.push_back({designation, std::to_string(s + 1), ""});
    }
    d.sheets = {bsp, list};
    return d;
  }();
  return d;
}

// One character of UTF-8 from `i`: its code and length, or none when the bytes start no well-formed
// character (the byte is then copied alone).
std::optional<std::pair<char32_t, std::size_t>> decode(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return std::nullopt;
  char32_t code = n == 1 ? c : c & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return std::nullopt;
    code = (code << 6) | (b(k) & 0x3F);
  }
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  return std::pair{code, n};
}

// The folded characters: Cyrillic look-alikes, French accented letters, en and em dashes.
const std::unordered_map<char32_t, char>& folded() {
  static const std::unordered_map<char32_t, char> table = [] {
    std::unordered_map<char32_t, char> t;
    const std::pair<std::u32string_view, char> groups[] = {
        {U"АаÀÂÄàâä", 'A'}, {U"Вв", 'B'}, {U"ЕеÈÉÊËèéêë", 'E'}, {U"Кк", 'K'}, {U"Мм", 'M'}, {U"Нн", 'H'},
        {U"ОоÔÖôö", 'O'}, {U"Рр", 'P'}, {U"СсÇç", 'C'}, {U"Тт", 'T'}, {U"Уу", 'Y'}, {U"Хх", 'X'},
        {U"ÎÏîï", 'I'}, {U"ÙÛÜùûü", 'U'}, {U"\u2013\u2014", '-'}};
    for (const auto& [chars, to] : groups)
      for (char32_t c : chars) t.emplace(c, to);
    return t;
  }();
  return table;
}

bool space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The normalised text's code words, appended to `out`.
void plain_words(std::string_view text, std::vector<std::string>& out) {
  std::string norm;
  norm.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto d = decode(text, i);
    const std::size_t n = d ? d->second : 1;
    if (d && space(d->first)) {
      if (!norm.empty() && norm.back() != ' ') norm.push_back(' ');
    } else if (auto f = d ? folded().find(d->first) : folded().end(); f != folded().end()) {
      norm.push_back(f->second);
    } else if (n == 1) {
      norm.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(text[i]))));
    } else {
      norm.append(text.substr(i, n));
    }
    i += n;
  }
  std::string word;
  auto flush = [&] {
    const std::size_t first = word.find_first_not_of('-');
    if (first != std::string::npos) out.push_back(word.substr(first, word.find_last_not_of('-') - first + 1));
    word.clear();
  };
  for (char c : norm) {
    if (c == '-' || std::isalnum(static_cast<unsigned char>(c))) word.push_back(c);
    else flush();
  }
  flush();
}

// Ours: the parser's own normalisation and cut.
void our_words(std::string_view text, std::vector<std::string>& out) {
  for (std::string& w : code_words(normalize_ocr_text(text))) out.push_back(std::move(w));
}

template <class Words>
std::vector<std::string> words_of(const Dossier& d, Words words) {
  std::vector<std::string> out;
  for (const auto& [page, text] : d.pages) words(text, out);
  for (const auto& [page, lines] : d.words)
    for (const OcrTextLine& l : lines) words(l.text, out);
  return out;
}

void BM_ParseSchemas(benchmark::State& state) {
  using clock = qv::bench::SideBySide::clock;
  const Dossier& d = dossier();
  qv::bench::SideBySide times;
  for (auto _ : state) {
    const auto t0 = clock::now();
    auto familles = parse_collection_schemas({d.sheets, nullptr, d.folios, d.pages, d.words});
    const auto t1 = clock::now();
    auto words = words_of(d, plain_words);
    const auto t2 = clock::now();
    benchmark::DoNotOptimize(familles);
    benchmark::DoNotOptimize(words);
    times.add(t1 - t0, t2 - t1);
  }
  times.report(state, "parse", "plain_floor");
  state.counters["pages"] = static_cast<double>(d.pages.size());
}
BENCHMARK(BM_ParseSchemas)->Unit(benchmark::kMillisecond);

// The same dossier as the assembly receives it: annotations of the cover sheets, page texts carrying
// their folio marks, OCR lines of the schematic and bay pages.
const CollectionInputs& assembly_inputs() {
  static const CollectionInputs in = [] {
    const Dossier& d = dossier();
    CollectionInputs in;
    in.page_count = 2 + static_cast<std::uint32_t>(d.pages.size());
    in.page_words = d.words;
    in.page_texts.emplace_back(1, "");
    in.page_texts.emplace_back(2, "");
    for (const auto& [code, folios] : d.folios) {
      for (const auto& [folio, page] : folios) {
        in.page_texts.emplace_back(page, d.pages.at(page) + "\n" + code + " FOLIO " + std::to_string(folio));
      }
    }
    std::sort(in.page_texts.begin(), in.page_texts.end());
    for (const CoverSheet& s : d.sheets) {
      nlohmann::json lignes = nlohmann::json::array();
      for (const CoverSheetLine& l : s.lignes) lignes.push_back({{"designation", l.designation}, {"numero", l.numero}});
      in.cover_sheets.emplace_back(s.pages.front(), nlohmann::json{{"nature", s.nature}, {"code", s.code},
                                                                   {"titre", s.titre}, {"lignes", lignes}});
    }
    return in;
  }();
  return in;
}

void BM_AssembleCollection(benchmark::State& state) {
  using clock = qv::bench::SideBySide::clock;
  const CollectionInputs& in = assembly_inputs();
  qv::bench::SideBySide times;
  for (auto _ : state) {
    const auto t0 = clock::now();
    auto extract = assemble_collection(in);
    const auto t1 = clock::now();
    std::vector<std::string> words;
    for (const auto& [page, text] : in.page_texts) plain_words(text, words);
    for (const auto& [page, lines] : in.page_words)
      for (const OcrTextLine& l : lines) plain_words(l.text, words);
    const auto t2 = clock::now();
    benchmark::DoNotOptimize(extract);
    benchmark::DoNotOptimize(words);
    times.add(t1 - t0, t2 - t1);
  }
  times.report(state, "assemble", "plain_floor");
  state.counters["pages"] = static_cast<double>(in.page_count);
}
BENCHMARK(BM_AssembleCollection)->Unit(benchmark::kMillisecond);

void BM_NormaliseEveryLine(benchmark::State& state) {
  using clock = qv::bench::SideBySide::clock;
  const Dossier& d = dossier();
  qv::bench::SideBySide times;
  for (auto _ : state) {
    const auto t0 = clock::now();
    auto ours = words_of(d, our_words);
    const auto t1 = clock::now();
    auto plain = words_of(d, plain_words);
    const auto t2 = clock::now();
    if (ours != plain) {
      state.SkipWithError("different words");
      return;
    }
    times.add(t1 - t0, t2 - t1);
  }
  times.report(state, "normalise", "plain");
  state.counters["pages"] = static_cast<double>(d.pages.size());
}
BENCHMARK(BM_NormaliseEveryLine)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
