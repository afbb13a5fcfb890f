// Seconds per schematic page of the local OCR (Poppler and Tesseract) at the engine's tile size of 320
// points and 10 pixels a point: an A4 page in six tiles. The plainest correct way to compare with is one
// recognition of the whole page drawn once at the same scale (one image, no tiles, no overlap).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/ocr/ocr_engine.hpp"

#include "side_by_side.hpp"
#include "smoke.hpp"
#include "support/pdf_objects.hpp"

namespace {

namespace ocr = qv::platform::ocr;

// An A4 page of labels as a schematic carries them: 40 lines of small text.
std::string schema_pdf() {
  std::string content = "BT /F1 10 Tf 40 800 Td 19 TL\n";
  for (int i = 0; i < qv::bench::sized(40, 4); ++i)
    content += "(CEP" + std::to_string(10 + i) + "  PIP" + std::to_string(i % 7) + "  BORNE " + std::to_string(i) +
               "  RELAIS CV" + std::to_string(100 + i) + "  CHASSIS " + std::to_string(i % 4) + ") '\n";
  content += "ET";
  return qv::test::pdf_from_objects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 << /Type /Font "
      "/Subtype /Type1 /BaseFont /Helvetica >> >> >> /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
  });
}

// The whole page drawn once at `scale` pixels a point and recognised once: the number of lines, or -1.
long whole_page_once(const std::vector<std::uint8_t>& bytes, int scale) {
  auto& platform = ocr::linux_ocr_platform();
  auto doc = platform.load(bytes);
  auto engine = platform.create_recognizer();
  if (!doc || !engine) return -1;
  auto bitmap = doc->render(0, {0, 0, 595 * 4.0f / 3, 842 * 4.0f / 3}, 595 * scale, 842 * scale);
  auto* b = std::get_if<ocr::Bitmap>(&bitmap);
  if (b == nullptr) return -1;
  auto r = engine->recognize(*b);
  auto* l = std::get_if<std::vector<ocr::RecognizedLine>>(&r);
  return l ? static_cast<long>(l->size()) : 0;
}

// Each iteration recognises the page by the engine's tiles, then whole once.
void BM_LocalOcrSchemaPageAgainstWholePageOnce(benchmark::State& state) {
  using clock = qv::bench::SideBySide::clock;
  const std::string pdf = schema_pdf();
  const std::vector<std::uint8_t> bytes(pdf.begin(), pdf.end());
  const std::vector<std::uint32_t> pages{1};
  // Ten times the page's size in points; a tenth of that when only run.
  const int scale = qv::bench::sized(10, 1);
  qv::bench::SideBySide times;
  std::size_t lines = 0;
  long whole_lines = 0;
  for (auto _ : state) {
    const auto t0 = clock::now();
    auto r = ocr::windows_ocr_pdf_pages(bytes, pages);
    const auto t1 = clock::now();
    if (auto* l = std::get_if<std::vector<ocr::OcrTextLine>>(&r[0].lines_or_error)) {
      lines = l->size();
    } else {
      state.SkipWithError(std::get<std::string>(r[0].lines_or_error).c_str());
      return;
    }
    const auto t2 = clock::now();
    whole_lines = whole_page_once(bytes, scale);
    const auto t3 = clock::now();
    if (whole_lines < 0) {
      state.SkipWithError("no OCR");
      return;
    }
    times.add(t1 - t0, t3 - t2);
  }
  times.report(state, "tiles", "whole_page");
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["whole_page_lines"] = static_cast<double>(whole_lines);
}
BENCHMARK(BM_LocalOcrSchemaPageAgainstWholePageOnce)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(qv::bench::iterations(1));

}  // namespace

BENCHMARK_MAIN();
