// The signed reference catalogue: an 8 MiB catalogue of 10,000 documents verified, scanned, read and
// validated (load_signed_catalog), and an NS1 library of 100 versions of 10,000 rows scanned, read and
// validated, each against nlohmann's parse of the same payload text in the same run.
// Counters: "ours_MBps" and "nlohmann_MBps" (megabytes of payload per second), "ratio_vs_nlohmann" (our
// time over nlohmann's: below 1 is faster, although ours also checks a signature and every rule).

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "domain/encoding.hpp"
#include "reference_protocol/loading.hpp"
#include "reference_protocol/validation.hpp"
#include "smoke.hpp"

namespace {

using namespace qv::reference_protocol;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Writes `n` in hexadecimal from the right over 64 zeros, the length of a SHA-256 digest in text.
// For 26 it puts "a" at index 63 and "1" at index 62. Distinct numbers give distinct strings, and
// zero leaves all zeros.
std::string hex64(std::size_t n) {
  static const char* kHex = "0123456789abcdef";
  std::string s(64, '0');
  for (int i = 63; n > 0; --i, n /= 16) s[static_cast<std::size_t>(i)] = kHex[n % 16];
  return s;
}

// The part both catalogues share: a root category without a parent and a family beneath it, which
// the documents of `make_catalog` name. The callers add the documents.
Catalog header() {
  Catalog c;
  c.schema_version = 5;
  c.library_id = std::string(kLibraryId);
  c.library_version = 42;
  c.published_at = "2026-12-01T12:00:00Z";
  c.expires_at = "2026-12-31T12:00:00Z";
  c.categories = {{"cat-root", std::nullopt, "Signalisation", "domain"}, {"cat-fam", "cat-root", "Relais", "family"}};
  return c;
}

// 10,000 documents of one edition, one file and one validation each, titles padded to `title_bytes`.
Catalog make_catalog(std::size_t title_bytes) {
  Catalog c = header();
  std::string title = "Notice d’entretien des relais « Q » — ";
  while (title.size() < title_bytes) title += "poste ";
  // The loop adds six bytes at a time and can overshoot by up to five; the cut makes each title
  // exactly `title_bytes` long, counted in bytes and not in characters. The payload sizing in the
  // first benchmark relies on this.
  title.resize(title_bytes);
  const Author author{"u-1", "Jeanne Martin"};
  for (std::size_t i = 0; i < qv::bench::sized<std::size_t>(10'000, 100); ++i) {
    const std::string n = std::to_string(i);
    // i + 1 keeps the first file from getting an all-zero digest, and both digest and size differ
    // from file to file.
    Edition e{"ed-" + n, "Version 1", 1,
              Metadata{{"status", "en vigueur"}},
              author, "2026-11-01T08:00:00Z",
              {File{"file-" + n, hex64(i + 1), 100'000 + i, 12, n + ".pdf", "document"}},
              {Validation{"val-" + n, 1, 1, "approved", "", author, "2026-11-02T09:00:00+01:00"}}};
    c.documents.push_back(Document{"doc-" + n, "IN " + n, title, {}, 1, author, "2026-11-03T10:00:00Z",
                                   {"cat-fam"}, {std::move(e)}});
  }
  // Pairs neighbours, 0 with 1, then 2 with 3, so no document stands in two relations: a limit of
  // 2,000 gives 1,000 relations. The limit must not pass the number of documents made above, or a
  // relation would name one that does not exist.
  for (std::size_t i = 0; i + 1 < qv::bench::sized<std::size_t>(2'000, 100); i += 2)
    c.relations.push_back(Relation{"rel-" + std::to_string(i), "doc-" + std::to_string(i), "doc-" + std::to_string(i + 1),
                                   std::nullopt, std::nullopt, "replaces", "", "", "", author,
                                   "2026-11-05T10:00:00Z"});
  return c;
}

// 100 versions of 10,000 rows over one source file.
Catalog make_ns1_catalog() {
  Catalog c = header();
  const Author author{"u-1", "Jeanne Martin"};
  // The versions below refer to this edition and this file by id and repeat the file's digest,
  // hex64(1), so these values have to change together.
  c.documents.push_back(Document{"doc-1", "NS1", "Nomenclature", {}, 1, author, "2026-11-03T10:00:00Z", {},
                                 {Edition{"ed-1", "V1", 1, {}, author, "2026-11-01T08:00:00Z",
                                          {File{"file-1", hex64(1), 1'000'000, 500, "ns1.pdf", "document"}}, {}}}});
  nlohmann::json cells = nlohmann::json::array();
  for (int i = 0; i < 13; ++i) cells.push_back("c");
  Ns1Library library;
  for (std::size_t v = 0; v < qv::bench::sized<std::size_t>(100, 2); ++v) {
    Ns1Version version{"v" + std::to_string(v), "ed-1", "file-1", hex64(1), nlohmann::json::object(), 1, 1,
                       nlohmann::json::object(), nlohmann::json::object(), author, "2026-11-07T10:00:00Z", {}};
    const std::size_t rows = qv::bench::sized<std::size_t>(10'000, 100);
    version.rows.reserve(rows);
    for (std::size_t r = 0; r < rows; ++r) {
      const std::string key = std::to_string(r);
      // Row ids run on across versions: with 10,000 rows, row 5 of version 2 is "r20005", while
      // the ids starting with "m" repeat from one version to the next. The page, 1 + r % 500,
      // stays between 1 and 500, the page count given to the file.
      version.rows.push_back(Ns1Row{"r" + std::to_string(v * rows + r), "m" + key, key, "Relais", "NS1", key, "C" + key,
                                    "Relais", "relais " + key,
                                    nlohmann::json{{"key", key}, {"page", 1 + r % 500}, {"cells", cells}}});
    }
    library.versions.push_back(std::move(version));
  }
  // The last version is the active one, "v99" out of 100. The subtraction needs at least one
  // version, and the line must come before the library is moved.
  library.active_version = "v" + std::to_string(library.versions.size() - 1);
  c.ns1 = std::move(library);
  return c;
}

// Holds an Ed25519 key generated when the object is created, so the signature and the public key
// must come from the same Signer.
struct Signer {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free};

  // The key passes through PEM text because that is the form handed to the parser. `data` points
  // into the memory of `bio`, so the parsing happens while `bio` is alive; `value()` throws if the
  // key is refused.
  ServerPublicKey public_key() const {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PUBKEY(bio.get(), key.get());
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    return parse_server_public_key(std::string_view(data, static_cast<std::size_t>(n))).value();
  }

  // Signs the payload's raw bytes, not their base64 form, and returns both in one JSON object.
  std::string envelope(const std::string& payload) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::vector<std::uint8_t> sig(64);
    std::size_t len = sig.size();
    // The digest argument is null because Ed25519 does its own hashing, and OpenSSL signs with it
    // in one call over the whole message. The signature is always 64 bytes, hence the buffer
    // above.
    EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get());
    EVP_DigestSign(ctx.get(), sig.data(), &len, reinterpret_cast<const unsigned char*>(payload.data()), payload.size());
    // Base64 uses no character that JSON has to escape, so the object can be put together as text.
    return R"({"payloadBase64":")" +
           qv::base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size())) +
           R"(","signatureBase64":")" + qv::base64_encode(sig) + "\"}";
  }
};

// Both times are sums in seconds over all iterations, so the payload size is multiplied by their
// number: 8 MB read 5 times in 0.5 s gives 80 MB/s. A zero time gives 0 instead of a division by
// zero.
void report(benchmark::State& state, std::size_t bytes, double ours, double theirs) {
  const double n = static_cast<double>(state.iterations());
  const double megabytes = static_cast<double>(bytes) / 1e6;
  state.counters["payload_MB"] = megabytes;
  state.counters["ours_MBps"] = ours > 0 ? megabytes * n / ours : 0;
  state.counters["nlohmann_MBps"] = theirs > 0 ? megabytes * n / theirs : 0;
  state.counters["ratio_vs_nlohmann"] = theirs > 0 ? ours / theirs : 0;
}

void BM_LoadSignedCatalog8MiB(benchmark::State& state) {
  static const std::string payload = [] {
    // Titles grown or shrunk so that the payload comes close under the 8 MiB cap.
    const std::int64_t target = qv::bench::sized<std::int64_t>(8'350'000, 100'000);
    const std::int64_t documents = qv::bench::sized<std::int64_t>(10'000, 100);
    // A first catalogue with titles of 100 bytes measures everything else in the payload.
    const auto base = static_cast<std::int64_t>(catalog_to_json(make_catalog(100)).size());
    // The missing bytes are shared among the documents: a base of 7,350,000 leaves 1,000,000 for
    // 10,000 documents, so titles grow from 100 to 200 bytes. The division rounds down when
    // growing, which keeps the payload from passing the target. The types are signed because a
    // base above the target shrinks the titles, to one byte at the least.
    return catalog_to_json(
        make_catalog(static_cast<std::size_t>(std::max<std::int64_t>(1, 100 + (target - base) / documents))));
  }();
  // These statics are built in order, once per process and outside the timed part; the envelope
  // needs both the signer and the payload.
  static const Signer signer;
  static const ServerPublicKey key = signer.public_key();
  static const std::string envelope = signer.envelope(payload);
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto loaded = load_signed_catalog(envelope, key);
    ours += seconds_since(start);
    // A load that falls back to the bootstrap catalogue also counts as a failure, as it would not
    // have measured the payload built here.
    if (!loaded || loaded->is_bootstrap()) {
      state.SkipWithError(loaded ? "bootstrap" : std::string(loaded.error()).c_str());
      return;
    }
    start = std::chrono::steady_clock::now();
    auto value = nlohmann::json::parse(payload);
    theirs += seconds_since(start);
    benchmark::DoNotOptimize(value.size());
  }
  report(state, payload.size(), ours, theirs);
}
BENCHMARK(BM_LoadSignedCatalog8MiB)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(5));

void BM_Ns1Library100x10000(benchmark::State& state) {
  static const std::string payload = catalog_to_json(make_ns1_catalog());
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    // There is no signature here, so the three steps are called one by one. The scan for duplicate
    // keys is a pass of its own over the text, and its outcome is kept in `ok` while the reading
    // goes on.
    bool ok = reject_duplicate_keys(payload).has_value();
    auto catalog = catalog_from_json(payload);
    ok = ok && catalog && validate_catalog(*catalog).has_value();
    // The clock is read before `ok` is tested, so the sum covers just the scan, the reading and
    // the validation.
    ours += seconds_since(start);
    if (!ok) {
      state.SkipWithError("the NS1 catalogue was refused");
      return;
    }
    catalog = std::unexpected(ReadError{});  // freed before nlohmann's tree is built
    start = std::chrono::steady_clock::now();
    auto value = nlohmann::json::parse(payload);
    theirs += seconds_since(start);
    benchmark::DoNotOptimize(value.size());
  }
  report(state, payload.size(), ours, theirs);
}
BENCHMARK(BM_Ns1Library100x10000)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(2));

}  // namespace

BENCHMARK_MAIN();
