// Verifying and installing a downloaded 100 MiB official PDF (length, SHA-256, the acceptance check's page
// count, then the hard-link install) against the same checks done by the plainest tools on the same file:
// `sha256sum` and `qpdf --show-npages`; plain, and sealed under a profile key as an encrypted profile keeps it.

#include <array>
#include <cstdlib>
#include <memory>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "database/cipher/profile_key.hpp"
#include "database/sealed/reference_objects.hpp"
#include "database/sealed/sealed_blob.hpp"
#include "domain/encoding.hpp"
#include "domain/helpers.hpp"
#include "platform/pdf/acceptance.hpp"
#include "side_by_side.hpp"
#include "smoke.hpp"

namespace {

namespace fs = std::filesystem;

// A one-page PDF whose content stream is padded to about 100 MiB.
std::string big_pdf() {
  // The padding is spaces, which count as white space between operators in a content stream, so
  // the page stays valid. The 4,096 bytes held back leave room for the text and the PDF structure,
  // keeping the file just under 100 MiB.
  const std::string content = "BT /F1 12 Tf 72 712 Td (Notice) Tj ET\n" + std::string(100u * 1024 * 1024 - 4096, ' ');
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  // Each object is numbered by its position in `offsets`, so the order of the calls fixes the
  // numbers 1 to 4 that the references such as "3 0 R" use. The offset is taken before the object
  // is appended.
  auto object = [&](const std::string& body) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  object("<< /Type /Catalog /Pages 2 0 R >>");
  object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>");
  // The length counts the content alone, without the line break before "endstream".
  object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t o : offsets) {
    char line[32];
    // A cross-reference entry must be exactly 20 bytes: ten digits, a space, five digits, a space,
    // the letter, a space and the line feed.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

struct Fixture {
  Fixture() : dir(fs::temp_directory_path() / ("qv-bench-download-" + qv::new_id())), pdf(big_pdf()) {
    fs::create_directories(dir / "reference-objects");
    fs::create_directories(dir / "reference-staging");
    // Digest and length are taken from the plain PDF in memory, and 1 is its number of pages.
    entry = {qv::sha256_hex(std::string_view(pdf)), pdf.size(), 1};
    source = dir / "source.pdf";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // anything reads it.
    std::ofstream(source, std::ios::binary) << pdf;
  }
  ~Fixture() { fs::remove_all(dir); }
  fs::path dir, source;
  std::string pdf;
  qv::database::ObjectManifestEntry entry;
};

// Built on first use and shared by both benchmarks, so the large PDF is generated and hashed once;
// the folder is removed at exit.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// Adapts the acceptance check to the callback passed to the verification, turning its error into
// an AppError.
qv::Result<std::uint32_t> count_pages(std::span<const std::uint8_t> bytes) {
  auto pages = qv::platform::pdf::check_pdf_acceptable(bytes);
  if (!pages) return qv::fail(qv::AppError::validation(std::string(pages.error())));
  return *pages;
}

using steady = qv::bench::SideBySide::clock;

// The same checks by the standard tools: the file's digest and its page count.
bool tools_check(const Fixture& f) {
  // With && the shell runs qpdf only if sha256sum succeeded, so status 0 means that both did. The
  // time includes starting the shell and the two programs.
  const std::string command =
      "sha256sum '" + f.source.string() + "' >/dev/null && qpdf --show-npages '" + f.source.string() + "' >/dev/null";
  return std::system(command.c_str()) == 0;
}

// Each iteration verifies and installs the staged file `source` copied under `root`, then checks the same
// file with the tools.
void verify_and_install(benchmark::State& state, const fs::path& root, const fs::path& source, const char* ours) {
  Fixture& f = fixture();
  const fs::path staged = root / "reference-staging" / (f.entry.sha256 + ".part");
  const fs::path final_file = root / "reference-objects" / (f.entry.sha256 + ".pdf");
  qv::bench::SideBySide times;
  for (auto _ : state) {
    // The file installed by the previous iteration is removed and the staged copy renewed, both
    // before the clock starts, so each iteration does the whole work again.
    fs::remove(final_file);
    fs::copy_file(source, staged, fs::copy_options::overwrite_existing);
    const auto t0 = steady::now();
    auto valid = qv::database::verify_reference_object(staged, f.entry, true, count_pages);
    // The installation runs only after a verification that returned true, and both fall within the
    // measured span.
    const bool installed = valid && *valid && qv::database::install_reference_object(final_file, f.entry, staged);
    const auto t1 = steady::now();
    if (!valid || !*valid) {
      state.SkipWithError("verification failed");
      return;
    }
    if (!installed) {
      state.SkipWithError("install failed");
      return;
    }
    const auto t2 = steady::now();
    // The tools read the fixture's plain PDF in the sealed benchmark too, since they could not
    // read the sealed file.
    const bool tools = tools_check(f);
    const auto t3 = steady::now();
    if (!tools) {
      state.SkipWithError("tools failed");
      return;
    }
    times.add(t1 - t0, t3 - t2);
  }
  times.report(state, ours, "sha256sum_qpdf");
}

void BM_VerifyAndInstallAgainstSha256sumAndQpdf(benchmark::State& state) {
  Fixture& f = fixture();
  verify_and_install(state, f.dir, f.source, "install");
}
BENCHMARK(BM_VerifyAndInstallAgainstSha256sumAndQpdf)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(qv::bench::iterations(5))
    ->UseRealTime();

void BM_VerifyAndInstallSealedAgainstSha256sumAndQpdf(benchmark::State& state) {
  Fixture& f = fixture();
  // The sealed run has its own root, so its key is registered for this folder and not for the one
  // the plain run uses.
  const fs::path root = f.dir / "sealed";
  fs::create_directories(root / "reference-objects");
  fs::create_directories(root / "reference-staging");
  std::array<std::uint8_t, 64> record{};
  // A fixed pattern, the same in each run; values wrap at a byte, so index 51 gives 256 and is
  // stored as 0.
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(i * 5 + 1);
  if (!qv::database::register_profile_key(
          root, std::make_shared<const qv::database::ProfileKey>(std::span<const std::uint8_t, 64>(record)))) {
    state.SkipWithError("key");
    return;
  }
  // This must be the same path that `verify_and_install` builds, because the bytes are sealed for
  // it and copied there in each iteration. The key has to be registered before the sealing.
  const fs::path staged = root / "reference-staging" / (f.entry.sha256 + ".part");
  auto sealed = qv::database::seal_for_path(
      staged, std::span(reinterpret_cast<const std::uint8_t*>(f.pdf.data()), f.pdf.size()));
  if (!sealed) {
    state.SkipWithError("seal");
    return;
  }
  const fs::path sealed_source = root / "source.sealed";
  // The sealed bytes are kept under another name, as the staged file itself is rewritten from this
  // one each time.
  std::ofstream(sealed_source, std::ios::binary)
      .write(reinterpret_cast<const char*>(sealed->data()), static_cast<std::streamsize>(sealed->size()));
  verify_and_install(state, root, sealed_source, "sealed_install");
}
BENCHMARK(BM_VerifyAndInstallSealedAgainstSha256sumAndQpdf)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(qv::bench::iterations(5))
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
