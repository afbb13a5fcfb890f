// Cutting a sub-PDF of 8 pages out of a collected dossier of 2,000 pages and about 45 MiB, against the
// plainest correct way of doing the same: the qpdf tool's own page selection ("qpdf --empty --pages"), which
// parses the file and copies the selected pages. Both produce a valid PDF of the 8 pages.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands/collection/pdf_pages.hpp"

namespace {

namespace col = qv::commands::collection;

// 2,000 pages of 595 × 842 points, each with its own content stream of about 23.6 KB.
const std::string& dossier() {
  static const std::string bytes = [] {
    constexpr int kPages = 2000;
    std::string out = "%PDF-1.7\n";
    std::vector<std::size_t> offsets;
    auto add = [&](const std::string& body) {
      offsets.push_back(out.size());
      out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    std::string kids;
    for (int i = 0; i < kPages; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
    add("<< /Type /Catalog /Pages 2 0 R >>");
    add("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) +
        " /MediaBox [0 0 595 842] /Resources 3 0 R >>");
    add("<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>");
    for (int i = 0; i < kPages; ++i) {
      std::string content = "BT /F1 9 Tf 40 800 Td 11 TL\n";
      for (int line = 0; content.size() < 23'500; ++line)
        content += "(Page " + std::to_string(i + 1) + " ligne " + std::to_string(line) +
                   " : CEP12 PIP3 relais de voie et signal carre, borne 4 a 7, chassis 2) '\n";
      content += "ET";
      add("<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(5 + 2 * i) + " 0 R >>");
      add("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (auto o : offsets) {
      char line[32];
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
      out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
  }();
  return bytes;
}

std::vector<col::PageRegion> eight_pages() {
  std::vector<col::PageRegion> regions;
  for (std::uint32_t p = 1200; p < 1208; ++p) regions.push_back({p, {0, 0, 595, 842}});
  return regions;
}

void BM_SplitEightPages(benchmark::State& state) {
  auto pdf = col::open_collection_pdf(dossier());
  if (!pdf) {
    state.SkipWithError("open failed");
    return;
  }
  const auto regions = eight_pages();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto sub = col::split_pdf_pages(*pdf, regions);
    if (!sub) {
      state.SkipWithError("split failed");
      return;
    }
    bytes = sub->size();
    benchmark::DoNotOptimize(sub->data());
  }
  state.counters["input_MiB"] = static_cast<double>(dossier().size()) / (1 << 20);
  state.counters["output_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SplitEightPages)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QpdfToolEightPages(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / "qv-bench-collection";
  std::filesystem::create_directories(dir);
  const auto in = dir / "dossier.pdf";
  std::ofstream(in, std::ios::binary) << dossier();
  const std::string command =
      "qpdf --empty --pages " + in.string() + " 1200-1207 -- " + (dir / "sub.pdf").string();
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("qpdf failed");
      break;
    }
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_QpdfToolEightPages)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenDossier(benchmark::State& state) {
  for (auto _ : state) {
    auto pdf = col::open_collection_pdf(dossier());
    benchmark::DoNotOptimize(pdf.has_value());
  }
}
BENCHMARK(BM_OpenDossier)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
