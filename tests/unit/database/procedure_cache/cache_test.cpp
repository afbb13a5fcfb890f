// The procedure cache tables: the start-up upkeep with its log line and the conversion of older catalogues,
// installation and clean-up invariants.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include <nlohmann/json.hpp>
#include <spdlog/sinks/ostream_sink.h>

#include "database/procedure_cache/cache.hpp"
#include "database/schema/database.hpp"
#include "domain/log.hpp"
#include "reference_protocol/procedure/metadata.hpp"
#include "support/procedure_documents.hpp"
#include "../../reference_protocol/test_keys.hpp"

namespace unit_database_procedure_cache_cache {
namespace {

using nlohmann::json;
namespace cache = qv::database::procedure_cache;
using procedure_docs::png_bytes;
using procedure_docs::valid_document;

// The clock handed to the upkeep and the clean-up, fixed so that ages can be tested to the second.
constexpr std::int64_t kNow = 1'780'000'000;

// Collects what the program logs while the object lives, by taking over the log's sinks. The
// latest capture made receives the lines, and its end leaves the log with no sink rather than with
// the former ones.
class LogCapture {
 public:
  LogCapture() {
    sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(out_);
    // Logger name, level and message with no time, so that tests can match a line's exact text.
    sink_->set_pattern("%n|%l|%v");
    qv::log::set_sinks({sink_});
  }
  // The log lets go of the sink here, before out_, which the sink writes to, is destroyed.
  ~LogCapture() { qv::log::set_sinks({}); }
  std::string text() const { return out_.str(); }

 private:
  // Declared before sink_, which keeps a reference to it, so that it is destroyed after it.
  std::ostringstream out_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

// Each test gets its own in-memory database, opened by the product's open, and a signing key whose
// public half is the one the upkeep is given: envelopes made with key verify, those of another
// TestKey do not.
class ProcedureCache : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = qv::database::open_database(":memory:");
    ASSERT_TRUE(c) << c.error().diagnostic();
    conn = std::make_unique<qv::database::Connection>(std::move(*c));
  }
  // For queries sure to give a row, such as count(*): the result is read without a check.
  std::int64_t count(const std::string& sql) { return *conn->query_row<std::int64_t>(sql); }
  // A failing statement marks the test as failed but returns only from this helper.
  void exec(const std::string& sql) { ASSERT_TRUE(conn->execute_batch(sql)) << sql; }
  qv::Status upkeep() { return cache::run_procedure_cache_maintenance(*conn, key.public_pem(), kNow); }
  // Writes the catalogue row directly, without store_procedure_catalog_envelope, so that a test
  // can plant an older format or broken bytes.
  void store_raw(const std::string& envelope) {
    ASSERT_TRUE(conn->execute("INSERT OR REPLACE INTO procedure_catalog_cache VALUES(1,?1,'')",
                              qv::database::as_blob(envelope)));
  }
  // A package of the older formats: schema version 1, the document whole, its pictures inline.
  json old_package(const qv::reference_protocol::procedure::Document& d) {
    json payload = {{"kind", "quentrovia.procedure"},
                    {"schemaVersion", 1},
                    {"document", qv::reference_protocol::procedure::procedure_document_to_value(d)}};
    // Parsed back from text, so that the signed package can be nested as an object in a catalogue
    // item.
    return json::parse(key.envelope(payload.dump()));
  }

  qv::reference_protocol::test::TestKey key;
  std::unique_ptr<qv::database::Connection> conn;
};

TEST_F(ProcedureCache, TheUpkeepOfACurrentCatalogueLogsOneLine) {
  // An empty catalogue in the current format: nothing to convert and nothing to count, hence the
  // zeros and the false expected below.
  ASSERT_TRUE(cache::store_procedure_catalog_envelope(*conn, json{{"checkedAt", "2026-05-27T10:00:00Z"},
                                                                  {"items", json::array()}}));
  LogCapture log;
  ASSERT_TRUE(upkeep());
  const std::string line = log.text();
  // The line is matched in two parts because the byte count, which follows "afterBytes", is not
  // fixed.
  EXPECT_NE(line.find("quentrovia_studio_lib::procedure_cache|info|{\"afterBytes\":"), std::string::npos) << line;
  EXPECT_NE(line.find(",\"documents\":0,\"event\":\"procedure_cache_maintenance\",\"images\":0,\"migrated\":false}"),
            std::string::npos)
      << line;
  auto catalogue = cache::read_procedure_catalog(*conn);
  ASSERT_TRUE(catalogue);
  EXPECT_EQ((*catalogue)["checkedAt"], "2026-05-27T10:00:00Z");
}

TEST_F(ProcedureCache, AnOlderSignedCatalogueIsConvertedOnce) {
  const auto published = valid_document("proc-a", "rev-a1");
  auto withdrawn = valid_document("proc-w", "rev-w1");
  // Two layers of signature: each item carries its own signed package, and the catalogue around
  // them is signed as a whole by store_raw's caller.
  json payload = {{"kind", "quentrovia.procedure-catalog"},
                  {"schemaVersion", 1},
                  {"checkedAt", "2026-05-01T08:00:00Z"},
                  {"items", json::array({{{"id", "rev-a1"}, {"state", "published"}, {"envelope", old_package(published)}},
                                         {{"id", "rev-w1"}, {"state", "withdrawn"}, {"envelope", old_package(withdrawn)}}})}};
  store_raw(key.envelope(payload.dump()));
  LogCapture log;
  ASSERT_TRUE(upkeep());
  EXPECT_NE(log.text().find("\"migrated\":true"), std::string::npos) << log.text();
  auto catalogue = cache::read_procedure_catalog(*conn);
  ASSERT_TRUE(catalogue) << catalogue.error().diagnostic();
  // Two items went in and one comes out: the withdrawn one is not carried over.
  ASSERT_EQ((*catalogue)["items"].size(), 1u) << catalogue->dump();
  const json item = (*catalogue)["items"][0];
  EXPECT_EQ(item["legacy"], true);
  EXPECT_EQ(item["sourceDeleted"], false);
  // The converted item holds the document's metadata in place of the signed package.
  EXPECT_EQ(item["document"], qv::reference_protocol::procedure::procedure_metadata_json(published));
  EXPECT_FALSE(item.contains("envelope"));

  // A second start finds the current format and changes nothing.
  LogCapture again;
  // again has taken over the sinks although log still exists, so its text is that of this second
  // run alone.
  ASSERT_TRUE(upkeep());
  EXPECT_NE(again.text().find("\"migrated\":false"), std::string::npos);
}

// A stored catalogue that no longer converts used to fail the upkeep, hence the opening of the profile, at
// every start. It is dropped instead, with a warning.
TEST_F(ProcedureCache, ABrokenStoredCatalogueNoLongerBlocksTheOpening) {
  // Each case fails at a later step: the first does not parse, the second parses but has an
  // unknown kind, the third is a well-formed older catalogue whose signature alone is wrong.
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"not JSON", "pas du JSON"},
      {"a wrapper of another kind", R"({"kind":"autre","catalog":{}})"},
      {"an older catalogue signed by another key",
       qv::reference_protocol::test::TestKey().envelope(
           R"({"kind":"quentrovia.procedure-catalog","schemaVersion":1,"checkedAt":"2026-05-01T08:00:00Z","items":[]})")},
  };
  for (const auto& c : cases) {
    store_raw(c.bytes);
    LogCapture log;
    auto done = upkeep();
    ASSERT_TRUE(done) << c.name << ": " << done.error().diagnostic();
    EXPECT_EQ(count("SELECT count(*) FROM procedure_catalog_cache"), 0) << c.name;
    // The log says the catalogue went, never that a copy was kept.
    EXPECT_NE(log.text().find("|warning|Catalogue de modes opératoires d’un ancien format illisible : supprimé, la "
                              "prochaine synchronisation en enregistre un nouveau."),
              std::string::npos)
        << c.name << ": " << log.text();
    EXPECT_EQ(log.text().find("conservé"), std::string::npos) << c.name << ": " << log.text();
    auto catalogue = cache::read_procedure_catalog(*conn);
    ASSERT_TRUE(catalogue);
    // With the row gone, reading is no error: it answers a null date and an empty list.
    EXPECT_EQ(*catalogue, json({{"checkedAt", nullptr}, {"items", json::array()}}));
  }
}

TEST_F(ProcedureCache, CleanUpKeepsWhatIsPinnedRecentOrReferenced) {
  qv::reference_protocol::procedure::FetchedImages images;
  // Both documents use one picture, filed under its digest, so the cache holds a single row for
  // two references.
  const std::string shared = png_bytes(70, 's');
  images[qv::sha256_hex(shared)] = shared;
  auto a = valid_document("proc-a", "rev-a1", shared);
  auto b = valid_document("proc-b", "rev-b1", shared);
  json items = json::array();
  // Each entry announces the digest of the very envelope text installed below; an install whose
  // envelope has another digest is refused.
  for (const auto* d : {&a, &b})
    items.push_back({{"id", d->revision_id}, {"state", "published"}, {"sha256", qv::sha256_hex("env-" + d->revision_id)},
                     {"document", qv::reference_protocol::procedure::procedure_metadata_json(*d)}});
  ASSERT_TRUE(cache::store_procedure_catalog_envelope(*conn, json{{"checkedAt", "x"}, {"items", items}}));
  EXPECT_EQ(*conn->query_row<std::string>("SELECT checked_at FROM procedure_catalog_cache"), "x");
  for (const auto* d : {&a, &b})
    ASSERT_TRUE(cache::install_procedure_package(*conn, d->revision_id, "env-" + d->revision_id, *d, images));
  // Stored without picture bytes.
  auto cached = cache::read_cached_procedure_document(*conn, "rev-a1");
  // Two levels: the first tells that the read succeeded, the second that the document is in the
  // cache. For rev-z, below, the read succeeds and finds nothing.
  ASSERT_TRUE(cached && *cached);
  EXPECT_TRUE((*cached)->sections[0].blocks[3].image->data.empty());
  EXPECT_FALSE(*cache::read_cached_procedure_document(*conn, "rev-z"));

  // a opened exactly 259,200 s ago is dropped; b opened 259,199 s ago stays and keeps the shared picture.
  exec("INSERT INTO procedure_preferences VALUES('proc-a',0," + std::to_string(kNow - 259'200) + ")");
  // The 0 leaves both unpinned, so age alone decides. The limit is 3 x 86,400 = 259,200 s, and
  // reaching it exactly is already too old.
  exec("INSERT INTO procedure_preferences VALUES('proc-b',0," + std::to_string(kNow - 259'199) + ")");
  ASSERT_TRUE(cache::maintain_procedure_cache(*conn, kNow));
  EXPECT_EQ(count("SELECT count(*) FROM procedure_document_cache"), 1);
  // The picture outlives a's document because b still refers to it.
  EXPECT_EQ(count("SELECT count(*) FROM procedure_image_cache"), 1);

  // A source used only by a session stays; one used by nothing goes. A session payload that is not JSON
  // does not stop the clean-up.
  exec("INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
       "VALUES('u1','A','B','ab','x','admin','t')");
  // The sessions name this project, which names user u1, so the parents are inserted first.
  exec("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
       "VALUES('p1','P','1','active','{}','u1','t','t')");
  // The link to a cached source is the digest at document.source.sha256 in the session's payload;
  // this one names the source of sixty-four 1s, and no session names that of the 2s.
  exec("INSERT INTO procedure_sessions VALUES('s1','p1',1,'{\"document\":{\"source\":{\"sha256\":\"" +
       std::string(64, '1') + "\"}}}','t')");
  exec("INSERT INTO procedure_sessions VALUES('s2','p1',1,'{pas du json','t')");
  exec("INSERT INTO procedure_source_cache VALUES('" + std::string(64, '1') + "',x'00')");
  exec("INSERT INTO procedure_source_cache VALUES('" + std::string(64, '2') + "',x'00')");
  ASSERT_TRUE(cache::maintain_procedure_cache(*conn, kNow));
  EXPECT_EQ(count("SELECT count(*) FROM procedure_source_cache"), 1);

  // An empty catalogue removes every document and mark, pins included.
  exec("UPDATE procedure_preferences SET pinned=1");
  // Unlike maintain_procedure_cache, this takes the catalogue as an argument; a pin does not save
  // a document the catalogue no longer lists.
  ASSERT_TRUE(cache::prune_procedure_cache(*conn, json{{"checkedAt", "y"}, {"items", json::array()}}, kNow));
  EXPECT_EQ(count("SELECT count(*) FROM procedure_document_cache"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM procedure_preferences"), 0);
  // A catalogue without items is refused and changes nothing.
  auto refused = cache::prune_procedure_cache(*conn, json{{"checkedAt", "z"}}, kNow);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Paquet de mode opératoire invalide. Copie locale conservée.");
  // The date was "x" before: the accepted prune stored its catalogue with "y", and the refused one
  // did not write "z".
  EXPECT_EQ(*conn->query_row<std::string>("SELECT checked_at FROM procedure_catalog_cache"), "y");
}

TEST_F(ProcedureCache, InstallingAnEnvelopeOfAnotherDigestWritesNothing) {
  auto a = valid_document("proc-a", "rev-a1");
  json item = {{"id", "rev-a1"}, {"state", "published"}, {"sha256", qv::sha256_hex("annoncé")},
               {"document", qv::reference_protocol::procedure::procedure_metadata_json(a)}};
  ASSERT_TRUE(cache::store_procedure_catalog_envelope(*conn, json{{"checkedAt", "x"}, {"items", {item}}}));
  // The entry announces the digest of another text. The picture is missing here too, yet the
  // message is that of an invalid package, so the digest is checked before the pictures matter.
  auto r = cache::install_procedure_package(*conn, "rev-a1", "reçu", a, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Paquet de mode opératoire invalide. Copie locale conservée.");
  // Without its picture among the fetched ones, the reference is refused by the foreign key.
  auto missing = cache::install_procedure_package(*conn, "rev-a1", "annoncé", a, {});
  ASSERT_FALSE(missing);
  // This envelope has the announced digest, so the refusal comes from the database, as its kind
  // shows.
  EXPECT_EQ(missing.error().kind(), qv::ErrorKind::Storage);
  // The second install failed while writing, and still leaves no document row behind.
  EXPECT_EQ(count("SELECT count(*) FROM procedure_document_cache"), 0);
}

}  // namespace

}  // namespace unit_database_procedure_cache_cache
