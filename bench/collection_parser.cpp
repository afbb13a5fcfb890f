// `parse_collection_schemas` over a recorded-like dossier of 2,000 pages (1,000 bay pages with their
// Markdown tables and OCR lines, 1,000 schematic pages with BSP labels, kilometre points and chassis),
// and the whole `assemble_collection` over the same pages with their cover sheets and folio marks, against
// the floor every reading pays: normalising each page text and cutting it and each OCR line into code
// words. Reported in pages per second.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "protocol/collection/assembly.hpp"
#include "protocol/collection/schemas.hpp"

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

void BM_ParseSchemas(benchmark::State& state) {
  const Dossier& d = dossier();
  for (auto _ : state) {
    benchmark::DoNotOptimize(parse_collection_schemas({d.sheets, nullptr, d.folios, d.pages, d.words}));
  }
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(d.pages.size()) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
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
  const CollectionInputs& in = assembly_inputs();
  for (auto _ : state) benchmark::DoNotOptimize(assemble_collection(in));
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(in.page_count) * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AssembleCollection)->Unit(benchmark::kMillisecond);

void BM_NormaliseEveryLine(benchmark::State& state) {
  const Dossier& d = dossier();
  for (auto _ : state) {
    std::size_t words = 0;
    for (const auto& [page, text] : d.pages) words += code_words(normalize_ocr_text(text)).size();
    for (const auto& [page, lines] : d.words) {
      for (const OcrTextLine& l : lines) words += code_words(normalize_ocr_text(l.text)).size();
    }
    benchmark::DoNotOptimize(words);
  }
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(d.pages.size()) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NormaliseEveryLine)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
