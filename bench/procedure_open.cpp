// `procedure_open` of an uncached revision: a package of about 30 MB with 100 pictures, served by the
// documentary server's fake, on a file database. Beside the whole open, a probe thread measures the longest
// wait for the Store while the open runs: the store must never be held across a request, only around the
// catalogue reads, the image lookups and the one installation.
//
// In the same iterations, on the same file database and the same loopback, the same open done the plainest
// correct way: the catalogue row read by SQL and parsed by nlohmann, the package fetched by cpp-httplib and
// checked against its digest and size (OpenSSL's SHA-256), its Ed25519 signature verified by OpenSSL, the
// payload parsed by nlohmann and its kind, schema and revision checked, each picture it names fetched once and
// checked against its digest, then, in one transaction of plain SQL into tables of its own, the envelope and
// the document text, the pictures and their references, one row per block text for the search, and the time
// of the opening. Both must answer the same document.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include "cloud/central_session.hpp"
#include "commands/procedure/procedure.hpp"
#include "database/procedure_cache/cache.hpp"
#include "fakes/procedure_server.hpp"
#include "file_profile.hpp"
#include "platform/peers.hpp"
#include "side_by_side.hpp"
#include "smoke.hpp"
#include "support/procedure_documents.hpp"

namespace {

namespace proc = qv::reference_protocol::procedure;

class FixedCentralSession : public qv::cloud::CentralSessionSource {
 public:
  qv::Result<qv::cloud::CentralCredentials> central_session(qv::App&) override {
    return qv::cloud::CentralCredentials{"jeton", "preuve", ""};
  }
};

proc::Document large_document() {
  proc::Document d = procedure_docs::valid_document("proc-large", "rev-large");
  auto& blocks = d.sections[0].blocks;
  for (int i = 0; i < 300; ++i)
    blocks.push_back(procedure_docs::block("t" + std::to_string(i), proc::Kind::kRichText, std::string(100'000, 'x')));
  for (int i = 0; i < 99; ++i) {
    proc::Block b = procedure_docs::block("i" + std::to_string(i), proc::Kind::kImage, "Figure");
    b.image = procedure_docs::png_asset(procedure_docs::png_bytes(10'000 + i, 'f'));
    blocks.push_back(std::move(b));
  }
  return d;
}

// ---- The plain side ----

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[32];
  if (!EVP_Q_digest(nullptr, "SHA256", nullptr, bytes.data(), bytes.size(), digest, nullptr)) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : digest) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

std::optional<std::string> base64_decoded(const std::string& text) {
  if (text.size() % 4) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  std::size_t size = static_cast<std::size_t>(n);
  for (std::size_t i = text.size(); i > 0 && text[i - 1] == '=' && size > 0; --i) --size;
  out.resize(size);
  return out;
}

bool ed25519_verified(const std::string& pem, std::string_view message, std::string_view signature) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr),
                                                          EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  return key && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
         EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

// One statement run with its bound texts (a blob where asked); false on an error.
bool run(sqlite3* db, const char* sql, std::initializer_list<std::pair<std::string_view, bool>> values) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) return false;
  int i = 1;
  for (const auto& [text, blob] : values) {
    if (blob) sqlite3_bind_blob64(st, i++, text.data(), text.size(), SQLITE_STATIC);
    else sqlite3_bind_text64(st, i++, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
  }
  const int rc = sqlite3_step(st);
  sqlite3_finalize(st);
  return rc == SQLITE_DONE || rc == SQLITE_ROW;
}

constexpr const char* kPlainTables =
    "CREATE TABLE IF NOT EXISTS plain_documents(id TEXT PRIMARY KEY, procedure_id TEXT, envelope BLOB, document TEXT);"
    "CREATE TABLE IF NOT EXISTS plain_images(sha256 TEXT PRIMARY KEY, bytes BLOB);"
    "CREATE TABLE IF NOT EXISTS plain_image_refs(revision_id TEXT, sha256 TEXT, PRIMARY KEY(revision_id, sha256));"
    "CREATE TABLE IF NOT EXISTS plain_blocks(revision_id TEXT, block_id TEXT, text TEXT);"
    "CREATE TABLE IF NOT EXISTS plain_opened(procedure_id TEXT PRIMARY KEY, last_opened INTEGER);";

// Every picture's digest, wherever the document holds one ("image" of a block or of a table cell).
void image_digests(const nlohmann::json& value, std::set<std::string>& out) {
  if (value.is_object()) {
    if (auto image = value.find("image"); image != value.end() && image->is_object())
      if (auto sha = image->find("sha256"); sha != image->end() && sha->is_string()) out.insert(sha->get<std::string>());
    for (const auto& [key, member] : value.items()) image_digests(member, out);
  } else if (value.is_array()) {
    for (const auto& member : value) image_digests(member, out);
  }
}

// The open done plainly; the document opened, or nothing on any failure.
std::optional<nlohmann::json> plain_open(sqlite3* db, const std::string& url, const std::string& revision,
                                         const std::string& pem) {
  using json = nlohmann::json;
  // The catalogue row.
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT envelope FROM procedure_catalog_cache WHERE id=1", -1, &st, nullptr) != SQLITE_OK)
    return std::nullopt;
  std::string stored;
  if (sqlite3_step(st) == SQLITE_ROW)
    stored.assign(static_cast<const char*>(sqlite3_column_blob(st, 0)), static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
  sqlite3_finalize(st);
  const json wrapper = json::parse(stored, nullptr, false);
  if (!wrapper.is_object() || !wrapper.contains("catalog") || !wrapper["catalog"].contains("items")) return std::nullopt;
  json item;
  for (const auto& each : wrapper["catalog"]["items"])
    if (each.is_object() && each.value("id", "") == revision) item = each;
  if (!item.is_object() || !item["sha256"].is_string() || !item["size"].is_number_unsigned()) return std::nullopt;

  // The package: its digest, its size, its signature, its payload.
  httplib::Client http(url);
  const httplib::Headers auth{{"Authorization", "Bearer jeton"}};
  auto reply = http.Get("/procedures/document/" + revision + "?" + qv::fakes::ProcedureServer::kQuery, auth);
  if (!reply || reply->status != 200) return std::nullopt;
  const std::string& envelope = reply->body;
  if (sha256_hex(envelope) != item["sha256"].get<std::string>() || envelope.size() != item["size"].get<std::size_t>())
    return std::nullopt;
  const json signed_envelope = json::parse(envelope, nullptr, false);
  if (!signed_envelope.is_object() || !signed_envelope["payloadBase64"].is_string() ||
      !signed_envelope["signatureBase64"].is_string())
    return std::nullopt;
  const auto payload = base64_decoded(signed_envelope["payloadBase64"].get<std::string>());
  const auto signature = base64_decoded(signed_envelope["signatureBase64"].get<std::string>());
  if (!payload || !signature || signature->size() != 64 || !ed25519_verified(pem, *payload, *signature))
    return std::nullopt;
  json package = json::parse(*payload, nullptr, false);
  if (!package.is_object() || package.value("kind", "") != "quentrovia.procedure" || package.value("schemaVersion", 0) != 2 ||
      !package["document"].is_object() || package["document"].value("revisionId", "") != revision)
    return std::nullopt;
  json document = std::move(package["document"]);

  // The pictures, each fetched once and checked.
  std::set<std::string> digests;
  image_digests(document, digests);
  std::vector<std::pair<std::string, std::string>> images;
  for (const auto& sha : digests) {
    auto image = http.Get("/procedures/images/" + sha, auth);
    if (!image || image->status != 200 || sha256_hex(image->body) != sha) return std::nullopt;
    images.emplace_back(sha, std::move(image->body));
  }

  // The installation, in one transaction.
  const std::string procedure = document.value("procedureId", "");
  const std::string text = document.dump();
  bool ok = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK &&
            run(db, "DELETE FROM plain_documents WHERE procedure_id=?1", {{procedure, false}}) &&
            run(db, "INSERT INTO plain_documents VALUES(?1,?2,?3,?4)",
                {{revision, false}, {procedure, false}, {envelope, true}, {text, false}}) &&
            run(db, "DELETE FROM plain_blocks WHERE revision_id=?1", {{revision, false}});
  for (const auto& section : document["sections"])
    for (const auto& block : section["blocks"])
      if (ok && block.contains("text") && block["text"].is_string())
        ok = run(db, "INSERT INTO plain_blocks VALUES(?1,?2,?3)",
                 {{revision, false}, {block["id"].get_ref<const std::string&>(), false},
                  {block["text"].get_ref<const std::string&>(), false}});
  for (const auto& [sha, bytes] : images)
    ok = ok &&
         run(db, "INSERT INTO plain_images VALUES(?1,?2) ON CONFLICT(sha256) DO UPDATE SET bytes=excluded.bytes",
             {{sha, false}, {bytes, true}}) &&
         run(db, "INSERT OR IGNORE INTO plain_image_refs VALUES(?1,?2)", {{revision, false}, {sha, false}});
  ok = ok && run(db, "INSERT INTO plain_opened VALUES(?1, unixepoch()) ON CONFLICT(procedure_id) DO UPDATE SET "
                     "last_opened=excluded.last_opened",
                 {{procedure, false}}) &&
       sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  if (!ok) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return std::nullopt;
  }
  return document;
}

void BM_OpenUncachedLargePackage(benchmark::State& st) {
  qv::fakes::ProcedureServer server;
  const auto item = server.publish(large_document());
  server.set_manifest(server.manifest("2026-05-28T10:00:00Z", {item}));
  const std::string pem = server.key().public_pem();
  using clock = std::chrono::steady_clock;
  clock::duration longest_wait{};
  qv::bench::SideBySide times;
  for (auto _ : st) {
    st.PauseTiming();
    qv::bench::FileProfile profile("procedure-open");
    qv::App app;
    qv::platform::PeerSettings peers;
    peers.documentary_base = server.url();
    FixedCentralSession central;
    app.state = profile.state.get();
    app.peers = &peers;
    app.central_sessions = &central;
    profile.sign_in();
    const qv::commands::procedure::Settings settings{pem, [](std::chrono::milliseconds) {}, nullptr};
    if (!profile.ok() || !qv::commands::procedure::sync_procedures(app, settings) ||
        sqlite3_exec(profile.db->handle(), kPlainTables, nullptr, nullptr, nullptr) != SQLITE_OK) {
      st.SkipWithError("fixture");
      break;
    }
    st.ResumeTiming();
    std::atomic<bool> done{false};
    clock::duration worst{};
    std::thread probe([&] {
      while (!done.load()) {
        const auto t0 = clock::now();
        { auto lock = profile.state->store.lock(); }
        worst = std::max(worst, clock::now() - t0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    const auto t0 = clock::now();
    auto opened = qv::commands::procedure::open_procedure(app, "rev-large", settings);
    const auto t1 = clock::now();
    done = true;
    probe.join();
    longest_wait = std::max(longest_wait, worst);
    if (!opened) {
      st.SkipWithError("open failed");
      break;
    }
    const auto t2 = clock::now();
    auto plain = plain_open(profile.db->handle(), server.url(), "rev-large", pem);
    const auto t3 = clock::now();
    if (!plain || *plain != (*opened)["document"]) {
      st.SkipWithError(plain ? "different documents" : "plain open failed");
      break;
    }
    times.add(t1 - t0, t3 - t2);
  }
  times.report(st, "open", "plain");
  st.counters["longest_store_wait_ms"] = std::chrono::duration<double, std::milli>(longest_wait).count();
}
BENCHMARK(BM_OpenUncachedLargePackage)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(2));

}  // namespace

BENCHMARK_MAIN();
