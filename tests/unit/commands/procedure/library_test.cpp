// The procedure library against the documentary server's fake: refresh, opening, pinning, on-demand
// downloads with their events, the source PDF and the remote search, on a migrated profile with a signed-in
// user, a central session stand-in and a clock the tests move.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "cloud/central_session.hpp"
#include "cloud/documentary_client.hpp"
#include "commands/procedure/procedure.hpp"
#include "database/procedure_cache/cache.hpp"
#include "fakes/procedure_server.hpp"
#include "platform/peers.hpp"
#include "support/procedure_documents.hpp"
#include "support/signed_in_store.hpp"
#include "../../reference_protocol/pdf_fixtures.hpp"

namespace unit_commands_procedure_library {
namespace {

using nlohmann::json;
namespace cmd = qv::commands::procedure;
namespace cache = qv::database::procedure_cache;
using procedure_docs::png_bytes;
using procedure_docs::valid_document;

constexpr const char* kInvalidPackage = "Paquet de modes opératoires invalide. Cache précédent conservé.";
constexpr const char* kInvalidLocal = "Paquet de mode opératoire invalide. Copie locale conservée.";

class FixedCentralSession : public qv::cloud::CentralSessionSource {
 public:
  qv::Result<qv::cloud::CentralCredentials> central_session(qv::App&) override {
    return qv::cloud::CentralCredentials{"jeton-acces", "preuve-appareil", ""};
  }
};

class RecordingEvents : public qv::EventSink {
 public:
  void emit(std::string_view event, std::string payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), json::parse(payload)});
  }
  std::vector<json> payloads() {
    std::lock_guard lock(mutex_);
    std::vector<json> out;
    for (auto& [name, p] : events_)
      if (name == "procedures:download") out.push_back(p);
    return out;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, json>> events_;
};

std::string message(const qv::AppError& e) { return e.message(); }

class ProcedureLibrary : public qv::maps_test::SignedIn {
 protected:
  void SetUp() override {
    SignedIn::SetUp();
    qv::cloud::documentary_transfer_cancelled().store(false);
    clock.set_wall_seconds(1'780'000'000);  // 2026-05-28
    app.state = state.get();
    peers.documentary_base = server.url();
    app.peers = &peers;
    app.central_sessions = &central;
    app.events = &events;
    pem = server.key().public_pem();
    settings = cmd::Settings{pem, [](std::chrono::milliseconds) {}, nullptr};
  }

  // A document of procedure `p`, revision `r`, whose figure has `picture` as its bytes.
  static qv::reference_protocol::procedure::Document doc(const std::string& p, const std::string& r,
                                                         const std::string& picture = png_bytes(64, 'a')) {
    return valid_document(p, r, picture);
  }

  qv::Result<json> sync() { return cmd::sync_procedures(app, settings); }
  qv::Result<json> open(const std::string& r) { return cmd::open_procedure(app, r, settings); }
  std::size_t document_requests() const {
    std::size_t n = 0;
    for (const auto& r : server.seen()) n += r.path.starts_with("/procedures/document/") ? 1 : 0;
    return n;
  }
  std::size_t image_requests() const {
    std::size_t n = 0;
    for (const auto& r : server.seen()) n += r.path.starts_with("/procedures/images/") ? 1 : 0;
    return n;
  }
  std::string cached_revision(const std::string& procedure) {
    return text("SELECT id FROM procedure_document_cache WHERE procedure_id='" + procedure + "'");
  }

  qv::fakes::ProcedureServer server;
  qv::App app;
  qv::platform::PeerSettings peers;
  FixedCentralSession central;
  RecordingEvents events;
  std::string pem;
  cmd::Settings settings;
};

TEST_F(ProcedureLibrary, RefreshOpenAndRefreshAgainBringTheKeptRevisionUpToDate) {
  json a1 = server.publish(doc("proc-a", "rev-a1"));
  json b1 = server.publish(doc("proc-b", "rev-b1"));
  server.set_manifest(server.manifest("2026-05-27T10:00:00Z", {a1, b1}));

  // First refresh: nothing pinned nor opened, so no document is requested and no event sent.
  auto listed = sync();
  ASSERT_TRUE(listed) << listed.error().diagnostic();
  EXPECT_EQ(document_requests(), 0u);
  EXPECT_TRUE(events.payloads().empty());
  EXPECT_FALSE(listed->contains("warning"));
  ASSERT_EQ((*listed)["items"].size(), 2u);
  EXPECT_EQ((*listed)["items"][0]["available"], false);
  EXPECT_EQ((*listed)["items"][0]["pinned"], false);

  // Opening downloads the revision: one distinct picture, so two events 1/2 and 2/2.
  auto opened = open("rev-a1");
  ASSERT_TRUE(opened) << opened.error().diagnostic();
  EXPECT_EQ((*opened)["available"], true);
  EXPECT_EQ((*opened)["pinned"], false);
  EXPECT_EQ((*opened)["document"]["revisionId"], "rev-a1");
  EXPECT_EQ(events.payloads(), (std::vector<json>{{{"done", 1}, {"revisionId", "rev-a1"}, {"total", 2}},
                                                  {{"done", 2}, {"revisionId", "rev-a1"}, {"total", 2}}}));
  EXPECT_EQ(cached_revision("proc-a"), "rev-a1");
  EXPECT_EQ(count("SELECT count(*) FROM procedure_image_cache"), 1);

  // A cached revision opens again without any request.
  const std::size_t before = server.requests();
  events.clear();
  ASSERT_TRUE(open("rev-a1"));
  EXPECT_EQ(server.requests(), before);
  EXPECT_TRUE(events.payloads().empty());

  // The next manifest brings a new revision of the opened procedure: it is downloaded by the refresh.
  clock.set_wall_seconds(1'780'003'600);
  json a2 = server.publish(doc("proc-a", "rev-a2", png_bytes(80, 'b')));
  server.set_manifest(server.manifest("2026-05-28T10:00:00Z", {a2, b1}));
  listed = sync();
  ASSERT_TRUE(listed) << listed.error().diagnostic();
  EXPECT_EQ(cached_revision("proc-a"), "rev-a2");
  EXPECT_EQ((*listed)["items"][0]["available"], true);
  EXPECT_EQ(events.payloads().size(), 2u);
  // The old revision's picture left with it.
  EXPECT_EQ(count("SELECT count(*) FROM procedure_image_cache"), 1);
}

TEST_F(ProcedureLibrary, AnOlderManifestIsRefusedAndTheCacheStaysAsItWas) {
  json a1 = server.publish(doc("proc-a", "rev-a1"));
  server.set_manifest(server.manifest("2026-05-27T10:00:00Z", {a1}));
  ASSERT_TRUE(sync());
  ASSERT_TRUE(open("rev-a1"));
  const std::string stored = text("SELECT checked_at FROM procedure_catalog_cache");

  // The same instant is accepted; one second earlier is refused, no source purged, nothing changed.
  server.set_manifest(server.manifest("2026-05-27T10:00:00Z", {a1}));
  ASSERT_TRUE(sync());
  const std::string purge = std::string(64, 'c');
  exec("INSERT INTO procedure_source_cache VALUES('" + purge + "',x'00')");
  server.set_manifest(server.manifest("2026-05-27T09:59:59Z", {},
                                      json::array({{{"sha256", purge}, {"deletedAt", "2026-05-01 10:00:00+02"}}})));
  auto refused = sync();
  ASSERT_FALSE(refused);
  EXPECT_EQ(message(refused.error()), kInvalidPackage);
  EXPECT_EQ(text("SELECT checked_at FROM procedure_catalog_cache"), stored);
  EXPECT_EQ(cached_revision("proc-a"), "rev-a1");
  EXPECT_EQ(count("SELECT count(*) FROM procedure_source_cache"), 1);
}

TEST_F(ProcedureLibrary, FailedRevisionsAreCountedInTheWarning) {
  json a1 = server.publish(doc("proc-a", "rev-a1"));
  json b1 = server.publish(doc("proc-b", "rev-b1"));
  json c1 = server.publish(doc("proc-c", "rev-c1"));
  server.set_manifest(server.manifest("2026-05-27T10:00:00Z", {a1, b1, c1}));
  ASSERT_TRUE(sync());
  for (const char* p : {"proc-a", "proc-b", "proc-c"})
    exec(std::string("INSERT INTO procedure_preferences VALUES('") + p + "',1,0)");
  // b's package no longer matches its announced digest; c's is strict and carries an ambiguous block.
  server.set_package("rev-b1", "{}");
  auto bad = doc("proc-c", "rev-c1");
  bad.sections[0].blocks[0].review = qv::reference_protocol::procedure::Review::kAmbigu;
  json c_item = server.publish(bad);
  json manifest = server.manifest("2026-05-27T11:00:00Z", {a1, b1, c_item});
  server.set_manifest(manifest);

  auto listed = sync();
  ASSERT_TRUE(listed) << listed.error().diagnostic();
  EXPECT_EQ((*listed)["warning"],
            "2 mode(s) opératoire(s) n’ont pas pu être mis à jour. Réessayez avec une connexion disponible.");
  EXPECT_EQ(cached_revision("proc-a"), "rev-a1");
  EXPECT_EQ(count("SELECT count(*) FROM procedure_document_cache"), 1);
}

TEST_F(ProcedureLibrary, RefusedPackagesInstallNothing) {
  auto base = doc("proc-a", "rev-a1");
  struct Case {
    const char* name;
    std::function<void(json& item)> change;
    const char* message;
  } cases[] = {
      {"size off by one", [](json& item) { item["size"] = item["size"].get<std::uint64_t>() + 1; }, kInvalidPackage},
      {"another digest", [](json& item) { item["sha256"] = std::string(64, 'd'); }, kInvalidPackage},
      {"metadata differs", [](json& item) { item["document"]["title"] = "Autre"; }, kInvalidPackage},
  };
  for (const auto& c : cases) {
    json item = server.publish(base);
    c.change(item);
    server.set_manifest(server.manifest("2026-05-27T10:00:00Z", {item}));
    ASSERT_TRUE(sync()) << c.name;
    auto r = open("rev-a1");
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(message(r.error()), c.message) << c.name;
    EXPECT_EQ(count("SELECT count(*) FROM procedure_document_cache"), 0) << c.name;
  }
  // Payloads of another schema version or kind.
  for (json extra : {json{{"schemaVersion", 2.0}}, json{{"schemaVersion", "2"}}, json{{"kind", "quentrovia.Procedure"}}}) {
    json item = server.publish(base, extra);
    server.set_manifest(server.manifest("2026-05-27T10:00:00Z", {item}));
    ASSERT_TRUE(sync());
    auto r = open("rev-a1");
    ASSERT_FALSE(r) << extra.dump();
    EXPECT_EQ(message(r.error()), kInvalidPackage) << extra.dump();
  }
}

TEST_F(ProcedureLibrary, ADamagedCachedImageIsFetchedAgainAndReplaced) {
  const std::string picture = png_bytes(64, 'a');
  json a1 = server.publish(doc("proc-a", "rev-a1", picture));
  server.set_manifest(server.manifest("2026-05-27T10:00:00Z", {a1}));
  ASSERT_TRUE(sync());
  ASSERT_TRUE(open("rev-a1"));
  ASSERT_EQ(image_requests(), 1u);
  const std::string sha = qv::sha256_hex(picture);
  exec("UPDATE procedure_image_cache SET bytes=x'00' WHERE sha256='" + sha + "'");

  // The next revision uses the same picture: the damaged copy is not trusted, the server's bytes replace it.
  json a2 = server.publish(doc("proc-a", "rev-a2", picture));
  server.set_manifest(server.manifest("2026-05-28T10:00:00Z", {a2}));
  auto listed = sync();
  ASSERT_TRUE(listed) << listed.error().diagnostic();
  EXPECT_FALSE(listed->contains("warning")) << listed->dump();
  EXPECT_EQ(image_requests(), 2u);
  EXPECT_EQ(cached_revision("proc-a"), "rev-a2");
  auto image = qv::commands::procedure::procedure_image(*state, "rev-a2", sha);
  ASSERT_TRUE(image) << image.error().diagnostic();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(image->bytes().data()), image->size()), picture);
}

TEST_F(ProcedureLibrary, OpeningWithoutTheServer) {
  json a1 = server.publish(doc("proc-a", "rev-a1"));
  server.set_manifest(server.manifest("2026-05-27T10:00:00Z", {a1}));
  ASSERT_TRUE(sync());
  // A revision not in the catalogue: the invalid local copy error, without a request.
  const std::size_t before = server.requests();
  auto unknown = open("rev-x");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(message(unknown.error()), kInvalidLocal);
  EXPECT_EQ(server.requests(), before);
  // The server unreachable: the offline error.
  peers.documentary_base = "http://127.0.0.1:1";
  auto offline = open("rev-a1");
  ASSERT_FALSE(offline);
  EXPECT_EQ(message(offline.error()), "Ce mode opératoire n’est pas disponible hors ligne");
  // Pinning downloads, records the open and stores the pin.
  peers.documentary_base = server.url();
  auto pinned = cmd::pin_procedure(app, "rev-a1", true, settings);
  ASSERT_TRUE(pinned) << pinned.error().diagnostic();
  EXPECT_EQ((*pinned)["pinned"], true);
  EXPECT_EQ(count("SELECT pinned FROM procedure_preferences WHERE procedure_id='proc-a'"), 1);
  auto listing = cmd::procedure_catalog(*state);
  ASSERT_TRUE(listing);
  EXPECT_EQ((*listing)["items"][0]["pinned"], true);
}

// Opening on a disk that takes no write (here a database that refuses every write): a revision downloaded now is
// shown though it cannot be kept, and one kept already opens though its opening cannot be noted; once writes are
// taken again, the next opening keeps it.
TEST_F(ProcedureLibrary, OpeningOnADiskThatTakesNoWriteShowsTheProcedure) {
  json a1 = server.publish(doc("proc-a", "rev-a1"));
  json b1 = server.publish(doc("proc-b", "rev-b1"));
  server.set_manifest(server.manifest("2026-05-27T10:00:00Z", {a1, b1}));
  ASSERT_TRUE(sync());
  ASSERT_TRUE(open("rev-b1"));
  ASSERT_TRUE(db->execute_batch("PRAGMA query_only=1"));
  for (const char* revision : {"rev-a1", "rev-b1"}) {
    auto opened = open(revision);
    ASSERT_TRUE(opened) << revision << ": " << opened.error().diagnostic();
    EXPECT_EQ((*opened)["document"]["revisionId"], revision);
    EXPECT_EQ((*opened)["available"], true);
  }
  ASSERT_TRUE(db->execute_batch("PRAGMA query_only=0"));
  EXPECT_EQ(count("SELECT count(*) FROM procedure_document_cache WHERE procedure_id='proc-a'"), 0);
  ASSERT_TRUE(open("rev-a1"));
  EXPECT_EQ(cached_revision("proc-a"), "rev-a1");
}

TEST_F(ProcedureLibrary, ServerRefusalsAndRetries) {
  json a1 = server.publish(doc("proc-a", "rev-a1"));
  server.set_manifest(server.manifest("2026-05-27T10:00:00Z", {a1}));
  // 429 then 503 are tried again; the third attempt succeeds.
  server.fail_with("manifest", {429, 503});
  ASSERT_TRUE(sync());
  EXPECT_EQ(server.count("/procedures/manifest"), 3u);
  server.fail_with("manifest", {403});
  auto forbidden = sync();
  ASSERT_FALSE(forbidden);
  EXPECT_EQ(message(forbidden.error()), "Accès aux modes opératoires non autorisé : demandez-le à votre administrateur");
  server.fail_with("manifest", {426});
  auto update = sync();
  ASSERT_FALSE(update);
  EXPECT_TRUE(message(update.error()).starts_with("Une mise à jour de Quentrovia Studio est nécessaire"));
  // A manifest signed with another key.
  qv::reference_protocol::test::TestKey other;
  server.set_manifest_body(other.envelope(server.manifest("2026-05-27T10:00:00Z", {a1}).dump()));
  auto unsigned_manifest = sync();
  ASSERT_FALSE(unsigned_manifest);
  EXPECT_EQ(message(unsigned_manifest.error()), kInvalidPackage);
  // An image over 1,500,000 bytes is refused by the reply reader.
  server.set_manifest(server.manifest("2026-05-27T10:00:00Z", {a1}));
  ASSERT_TRUE(sync());
  server.oversize("images", 1'500'001);
  auto big = open("rev-a1");
  ASSERT_FALSE(big);
  EXPECT_EQ(message(big.error()), "Réponse trop volumineuse.");
  // A refused image says why: its 422 is read for its reason, whatever the image limit.
  server.refuse("images", 422, json{{"error", "Objet absent : publication non activée"}}.dump());
  auto refused = open("rev-a1");
  ASSERT_FALSE(refused);
  EXPECT_EQ(message(refused.error()), "Publication refusée : Objet absent : publication non activée. Un PDF du lot manque "
                                      "sur le serveur. Le transfert doit être terminé avant publication.");
}

TEST_F(ProcedureLibrary, SourcePdfFromTheCacheOrTheServer) {
  // The source needs the references right too, which a local session holds as admin.
  sign_in("admin", "00000000-0000-4000-8000-0000000000c3");
  const std::string pdf = qv::test::plain_pdf(12, "source");
  server.add_source(pdf);
  auto d = doc("proc-a", "rev-a1");
  d.source->sha256 = qv::sha256_hex(pdf);
  json a1 = server.publish(d);
  server.set_manifest(server.manifest("2026-05-27T10:00:00Z", {a1}));
  ASSERT_TRUE(sync());
  ASSERT_TRUE(open("rev-a1"));

  auto first = cmd::source_pdf(app, "rev-a1", settings);
  ASSERT_TRUE(first) << first.error().diagnostic();
  EXPECT_EQ(server.count("/procedures/source/" + qv::sha256_hex(pdf)), 1u);
  auto again = cmd::source_pdf(app, "rev-a1", settings);
  ASSERT_TRUE(again);
  EXPECT_EQ(server.count("/procedures/source/" + qv::sha256_hex(pdf)), 1u) << "answered from the cache";

  // Damaged cached bytes are downloaded again and replaced.
  exec("UPDATE procedure_source_cache SET bytes=x'25504446'");
  auto repaired = cmd::source_pdf(app, "rev-a1", settings);
  ASSERT_TRUE(repaired) << repaired.error().diagnostic();
  EXPECT_EQ(server.count("/procedures/source/" + qv::sha256_hex(pdf)), 2u);
  EXPECT_EQ(count("SELECT length(bytes) FROM procedure_source_cache"), static_cast<std::int64_t>(pdf.size()));
}

TEST_F(ProcedureLibrary, ARefusedSourceSaysWhyUpTo4096Bytes) {
  sign_in("admin", "00000000-0000-4000-8000-0000000000c3");
  const std::string pdf = qv::test::plain_pdf(12, "source");
  auto d = doc("proc-a", "rev-a1");
  d.source->sha256 = qv::sha256_hex(pdf);
  json a1 = server.publish(d);
  server.set_manifest(server.manifest("2026-05-27T10:00:00Z", {a1}));
  ASSERT_TRUE(sync());
  ASSERT_TRUE(open("rev-a1"));
  // A 422 names a refusal the remote library knows; past 4,096 bytes it is not read, and its status speaks.
  const std::string absent = "Objet absent : publication non activée";
  const auto refusal = [&](std::size_t size) {
    std::string body = json{{"error", absent}}.dump();
    body.resize(size, ' ');
    return body;
  };
  server.refuse("source", 422, refusal(4'096));
  EXPECT_EQ(cmd::source_pdf(app, "rev-a1", settings).error().message(),
            "Publication refusée : " + absent +
                ". Un PDF du lot manque sur le serveur. Le transfert doit être terminé avant publication.");
  server.refuse("source", 422, refusal(4'097));
  EXPECT_EQ(cmd::source_pdf(app, "rev-a1", settings).error().message(),
            "Le serveur documentaire a répondu HTTP 422. Aucune activation partielle.");
  EXPECT_EQ(count("SELECT count(*) FROM procedure_source_cache"), 0);
}

// A refusal is read no further than its own 4,096 bytes, however much the caller would take of an answer: a source
// (up to 64 MiB) and the manifest (up to 11 MB), by each of the two ways the documentary server is asked. A long 422
// is cut after its first bytes, so that the server sends little more than what the connection holds in flight.
TEST_F(ProcedureLibrary, ALongRefusalIsReadNoFurtherThanItsOwnCap) {
  sign_in("admin", "00000000-0000-4000-8000-0000000000c3");
  const std::string pdf = qv::test::plain_pdf(12, "source");
  auto d = doc("proc-a", "rev-a1");
  d.source->sha256 = qv::sha256_hex(pdf);
  json a1 = server.publish(d);
  server.set_manifest(server.manifest("2026-05-27T10:00:00Z", {a1}));
  ASSERT_TRUE(sync());
  ASSERT_TRUE(open("rev-a1"));
  const std::string refused = "Le serveur documentaire a répondu HTTP 422. Aucune activation partielle.";
  const std::string head = json{{"error", "Objet absent : publication non activée"}}.dump();
  constexpr std::size_t kLong = 10'000'000;
  constexpr std::size_t kInFlight = 1'000'000;

  server.refuse_at_length("source", 422, head, kLong);
  auto source = cmd::source_pdf(app, "rev-a1", settings);
  ASSERT_FALSE(source);
  EXPECT_EQ(source.error().message(), refused);
  EXPECT_LT(server.long_refusal_sent(), kInFlight);

  server.refuse_at_length("manifest", 422, head, kLong);
  auto manifest = sync();
  ASSERT_FALSE(manifest);
  EXPECT_EQ(manifest.error().message(), refused);
  EXPECT_LT(server.long_refusal_sent(), kInFlight);
  EXPECT_EQ(count("SELECT count(*) FROM procedure_source_cache"), 0);
}

TEST_F(ProcedureLibrary, RemoteSearchChecksTheAnswer) {
  auto found = cmd::remote_search(app, "réglage", settings);
  ASSERT_TRUE(found) << found.error().diagnostic();
  EXPECT_EQ((*found)["query"], "réglage");
  EXPECT_EQ((*found)["results"][0]["title"], "Réglage");
  server.set_search_body(server.key().envelope(json{{"kind", "quentrovia.procedure-search"}, {"query", "Réglage"}}.dump()));
  auto other_query = cmd::remote_search(app, "réglage", settings);
  ASSERT_FALSE(other_query);
  EXPECT_EQ(message(other_query.error()), kInvalidPackage);
  // 1,000 two-byte characters and one letter: 2,001 bytes, refused before any request.
  const std::size_t before = server.requests();
  std::string query;
  for (int i = 0; i < 1000; ++i) query += "é";
  auto refused = cmd::remote_search(app, query + "a", settings);
  ASSERT_FALSE(refused);
  EXPECT_EQ(message(refused.error()), kInvalidPackage);
  EXPECT_EQ(server.requests(), before);
}

TEST_F(ProcedureLibrary, LocalSearchFindsVerifiedBlocksOfEffectiveDocuments) {
  auto d = doc("proc-a", "rev-a1");
  json a1 = server.publish(d);
  server.set_manifest(server.manifest("2026-05-27T10:00:00Z", {a1}));
  ASSERT_TRUE(sync());
  ASSERT_TRUE(open("rev-a1"));

  auto hits = cmd::procedure_search(*state, "coffret ouvrir", settings);
  ASSERT_TRUE(hits) << hits.error().diagnostic();
  ASSERT_FALSE((*hits)["items"].empty()) << hits->dump();
  const json first = (*hits)["items"][0];
  EXPECT_EQ(first["blockId"], "b-step");
  EXPECT_EQ(first["graphConditions"],
            json::array({"Uniquement si la branche « Le coffret est-il ouvert ? » est réalisée avec le choix « Oui »"}));
  EXPECT_EQ(first["sourcePdfId"], std::string(64, 'a'));

  auto stop_words = cmd::procedure_search(*state, "les des mode opératoire à", settings);
  ASSERT_TRUE(stop_words);
  EXPECT_EQ((*stop_words)["items"], json::array());
  auto limit = cmd::procedure_search(*state, std::string(2000, 'a'), settings);
  EXPECT_TRUE(limit);
  auto over = cmd::procedure_search(*state, std::string(2001, 'a'), settings);
  ASSERT_FALSE(over);
  EXPECT_EQ(message(over.error()), kInvalidPackage);

  // A document whose effective date is tomorrow gives no hit.
  clock.set_wall_seconds(1'709'000'000);  // before 2024-03-01
  auto early = cmd::procedure_search(*state, "coffret ouvrir", settings);
  ASSERT_TRUE(early);
  EXPECT_EQ((*early)["items"], json::array());
}

}  // namespace

}  // namespace unit_commands_procedure_library
