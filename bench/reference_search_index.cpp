// The search index check on a maximal index (100,000 blocks, close to 8 MiB) against the same checks made
// on a generic parse, and the PDF acceptance check on a 2,000-page file (plain, AES and RC4) against a plain
// load and page count with the same library, side by side in the same iterations (minimum and median).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>

#include "side_by_side.hpp"

#include "domain/encoding.hpp"
#include "platform/pdf/acceptance.hpp"
#include "reference_protocol/search/validation.hpp"

#include "support/pdf_objects.hpp"

namespace {

namespace rp = qv::reference_protocol;
namespace fs = std::filesystem;

const std::string kSrc(64, 'b');

struct MaximalIndex {
  std::vector<std::uint8_t> bytes;
  rp::SearchDescriptor descriptor;
};

// 100,000 blocks over 2,000 pages, with a structure on each of the first four pages.
const MaximalIndex& maximal_index() {
  static const MaximalIndex index = [] {
    std::string text = R"({"schema":2,"fileId":"f1","sourceSha":")" + kSrc + R"(","pipeline":"search-2","pages":[)";
    for (int p = 1; p <= 2000; ++p) text += (p > 1 ? "," : "") + std::to_string(p);
    text += R"(],"totalPages":2000,"blocks":[)";
    for (int i = 0; i < 100'000; ++i) {
      text += (i ? "," : "");
      // The array form, so that 100,000 blocks with a text of some words stay under 8 MiB.
      text += "[" + std::to_string(i % 2000 + 1) + R"(,"Carré )" + std::to_string(i) +
              R"( — voie 1",[12.5,40.25,180,52],595,842,"native",97.5])";
    }
    text += R"(],"structures":[)";
    for (int s = 0; s < 4; ++s) {
      text += (s ? "," : "") + std::string(R"({"page":)") + std::to_string(s + 1) +
              R"(,"width":595,"height":842,"pipeline":"layout-1","blocks":[],"lines":[)";
      for (int l = 0; l < 5000; ++l) text += (l ? "," : "") + std::string("[10,20,300,20]");
      text += R"(],"complete":true,"warnings":[]})";
    }
    text += "]}";
    MaximalIndex m;
    m.bytes.assign(text.begin(), text.end());
    std::vector<std::uint32_t> pages;
    for (std::uint32_t p = 1; p <= 2000; ++p) pages.push_back(p);
    m.descriptor = {"f1", kSrc, qv::sha256_hex(m.bytes), m.bytes.size(), "search-2", pages, 2000};
    return m;
  }();
  return index;
}

// The plainest correct way: digest, a generic parse, the same block and structure rules on the tree.
bool plain_check(const std::vector<std::uint8_t>& bytes, const rp::SearchDescriptor& d) {
  if (bytes.size() != d.size || qv::sha256_hex(bytes) != d.sha256) return false;
  auto j = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (j.is_discarded() || j["pages"].get<std::vector<std::uint32_t>>() != d.pages) return false;
  const auto& blocks = j["blocks"];
  if (blocks.size() > 100'000) return false;
  const auto ok = [](double v) { return std::isfinite(v) && v >= 0; };
  for (const auto& b : blocks) {
    const double w = b[3].get<double>(), h = b[4].get<double>();
    const auto& x = b[2];
    if (b[1].get_ref<const std::string&>().size() > 2000 || !(w > 0) || !(h > 0)) return false;
    if (!ok(x[0].get<double>()) || !ok(x[1].get<double>()) || x[2].get<double>() > w + 1 || x[3].get<double>() > h + 1)
      return false;
  }
  std::size_t lines = 0;
  for (const auto& s : j["structures"]) {
    lines += s["lines"].size();
    for (const auto& l : s["lines"])
      if (!ok(l[0].get<double>()) || l[2].get<double>() > s["width"].get<double>() + 1) return false;
  }
  return lines <= 20'000;
}

// Each iteration validates the largest index, then checks it the plainest way; both accept it.
void BM_ValidateSearchIndexAgainstPlain(benchmark::State& state) {
  using clock = qv::bench::SideBySide::clock;
  const auto& m = maximal_index();
  qv::bench::SideBySide times;
  for (auto _ : state) {
    const auto t0 = clock::now();
    auto r = rp::validate_search_index(m.bytes, m.descriptor);
    const auto t1 = clock::now();
    bool ok = plain_check(m.bytes, m.descriptor);
    const auto t2 = clock::now();
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(ok);
    if (!r) {
      state.SkipWithError(std::string(r.error()).c_str());
      return;
    }
    if (!ok) {
      state.SkipWithError("refused");
      return;
    }
    times.add(t1 - t0, t2 - t1);
  }
  times.report(state, "validate", "plain");
  state.counters["bytes"] = static_cast<double>(m.bytes.size());
}
BENCHMARK(BM_ValidateSearchIndexAgainstPlain)->Unit(benchmark::kMillisecond);

// ---- PDF ----

std::string plain_pdf(int pages) {
  std::vector<std::string> objs;
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(3 + i) + " 0 R ";
  objs.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objs.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  for (int i = 0; i < pages; ++i) objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>");
  return qv::test::pdf_from_objects(objs);
}

struct PdfFile {
  fs::path path;
  std::vector<std::uint8_t> bytes;
};

std::vector<std::uint8_t> read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The 2,000-page file: plain (0), 128-bit AES with an empty password (1), 40-bit RC4 (2); removed at exit.
struct PdfFiles {
  fs::path dir;
  std::vector<PdfFile> files;
  ~PdfFiles() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

const PdfFile& pdf_file(int variant) {
  static const PdfFiles made = [] {
    PdfFiles out;
    out.dir = fs::temp_directory_path() / ("qv-bench-pdf-" + std::to_string(::getpid()));
    fs::create_directories(out.dir);
    {
      std::ofstream f(out.dir / "plain.pdf", std::ios::binary);
      f << plain_pdf(2000);
    }
    const std::string in = "'" + (out.dir / "plain.pdf").string() + "' '";
    std::system(("qpdf --encrypt '' owner 128 --use-aes=y -- " + in + (out.dir / "aes.pdf").string() + "'").c_str());
    std::system(("qpdf --allow-weak-crypto --object-streams=disable --encrypt '' owner 40 -- " + in +
                 (out.dir / "rc4.pdf").string() + "'")
                    .c_str());
    for (const char* name : {"plain.pdf", "aes.pdf", "rc4.pdf"})
      out.files.push_back({out.dir / name, read_file(out.dir / name)});
    return out;
  }();
  return made.files[static_cast<std::size_t>(variant)];
}

void BM_CheckPdfAcceptableAgainstPlainLoad(benchmark::State& state) {
  const auto& f = pdf_file(static_cast<int>(state.range(0)));
  qv::bench::SideBySide times;
  for (auto _ : state) {
    const auto t0 = qv::bench::SideBySide::clock::now();
    auto r = qv::platform::pdf::check_pdf_acceptable(f.bytes);
    const auto t1 = qv::bench::SideBySide::clock::now();
    // The same library, one plain load with the empty password and a page count.
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile("bench", reinterpret_cast<const char*>(f.bytes.data()), f.bytes.size(), "");
    auto n = pdf.getAllPages().size();
    const auto t2 = qv::bench::SideBySide::clock::now();
    if (!r || *r != 2000 || n != 2000) {
      state.SkipWithError("refused");
      break;
    }
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(n);
    times.add(t1 - t0, t2 - t1);
  }
  times.report(state, "check", "plain_load");
  state.counters["bytes"] = static_cast<double>(f.bytes.size());
}
BENCHMARK(BM_CheckPdfAcceptableAgainstPlainLoad)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
