// Cutting a sub-PDF of 8 pages out of a collected dossier of 2,000 pages and about 45 MiB, against the
// plainest correct way of doing the same in the same process and the same iterations: what the qpdf tool's
// own page selection ("qpdf --empty --pages") does, through the library: parse the dossier from memory, copy
// the selected pages into an empty document and write it to memory. Each side opens the dossier at every
// iteration, as a split of a dossier not yet open does. Both produce a valid PDF of the 8 pages; minimum,
// median and the ratio of the medians are counters.

// qpdf's own smart pointers are std::shared_ptr here, as in the code it measures.
#define POINTERHOLDER_TRANSITION 4

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "commands/collection/pdf_pages.hpp"
#include "side_by_side.hpp"
#include "smoke.hpp"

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

// `qpdf --empty --pages dossier.pdf 1200-1207 --` in process: the selected pages copied into an empty PDF.
std::size_t qpdf_select_pages(const std::string& bytes, int first, int count) {
  QPDF in;
  in.setSuppressWarnings(true);
  in.processMemoryFile("dossier.pdf", bytes.data(), bytes.size());
  QPDF out;
  out.emptyPDF();
  QPDFPageDocumentHelper source(in);
  QPDFPageDocumentHelper target(out);
  const auto pages = source.getAllPages();
  for (int p = first - 1; p < first - 1 + count; ++p) target.addPage(pages.at(static_cast<std::size_t>(p)), false);
  QPDFWriter writer(out);
  writer.setOutputMemory();
  writer.write();
  std::unique_ptr<Buffer> buffer(writer.getBuffer());
  return buffer->getSize();
}

void BM_SplitEightPagesAgainstQpdfSelection(benchmark::State& state) {
  const auto regions = eight_pages();
  qv::bench::SideBySide sides;
  std::size_t ours_bytes = 0, plain_bytes = 0;
  for (auto _ : state) {
    const auto t0 = qv::bench::SideBySide::clock::now();
    auto pdf = col::open_collection_pdf(dossier());
    if (!pdf) {
      state.SkipWithError("open failed");
      return;
    }
    auto sub = col::split_pdf_pages(*pdf, regions);
    const auto t1 = qv::bench::SideBySide::clock::now();
    plain_bytes = qpdf_select_pages(dossier(), 1200, 8);
    const auto t2 = qv::bench::SideBySide::clock::now();
    if (!sub) {
      state.SkipWithError("split failed");
      return;
    }
    ours_bytes = sub->size();
    benchmark::DoNotOptimize(sub->data());
    sides.add(t1 - t0, t2 - t1);
  }
  state.counters["input_MiB"] = static_cast<double>(dossier().size()) / (1 << 20);
  state.counters["output_bytes"] = static_cast<double>(ours_bytes);
  state.counters["qpdf_output_bytes"] = static_cast<double>(plain_bytes);
  sides.report(state, "open_split", "qpdf_select");
}
BENCHMARK(BM_SplitEightPagesAgainstQpdfSelection)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(qv::bench::iterations(5));

// Once open, a dossier is split again without being parsed again: the split alone, for scale.
void BM_SplitEightPagesOfAnOpenDossier(benchmark::State& state) {
  auto pdf = col::open_collection_pdf(dossier());
  if (!pdf) {
    state.SkipWithError("open failed");
    return;
  }
  const auto regions = eight_pages();
  for (auto _ : state) {
    auto sub = col::split_pdf_pages(*pdf, regions);
    if (!sub) {
      state.SkipWithError("split failed");
      return;
    }
    benchmark::DoNotOptimize(sub->data());
  }
}
BENCHMARK(BM_SplitEightPagesOfAnOpenDossier)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
