// The local search over what is kept of the cached revisions: the same hits, in the same order, as reading each
// stored document whole; kept blocks dropped with their revision; a stored document that does not read refused;
// words too short for the full-text index; a catalogue change seen by the next search.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/procedure/procedure.hpp"
#include "database/procedure_cache/cache.hpp"
#include "database/procedure_cache/search_index.hpp"
#include "domain/encoding.hpp"
#include "reference_protocol/procedure/metadata.hpp"
#include "support/procedure_documents.hpp"
#include "support/signed_in_store.hpp"

namespace unit_commands_procedure_search {
namespace {

using nlohmann::json;
namespace cmd = qv::commands::procedure;
namespace cache = qv::database::procedure_cache;
namespace proc = qv::reference_protocol::procedure;

constexpr const char* kInvalidLocal = "Paquet de mode opératoire invalide. Copie locale conservée.";

// A document whose blocks hold the words the queries look for, one of them unchecked and one with an issue.
proc::Document document(int n) {
  proc::Document d = procedure_docs::valid_document("proc-" + std::to_string(n), "rev-" + std::to_string(n));
  d.reference = "MO-" + std::to_string(n);
  auto& blocks = d.sections[0].blocks;
  for (int i = 0; i < 30; ++i)
    blocks.push_back(procedure_docs::block("x" + std::to_string(i), proc::Kind::kCheck,
                                           "Contrôler le relais " + std::to_string(n * 100 + i) +
                                               (i % 3 ? " et son bornier" : " où il se trouve")));
  proc::Block unchecked = procedure_docs::block("unchecked", proc::Kind::kCheck, "Relais bornier non vérifié");
  unchecked.review = proc::Review::kNonVerifie;
  blocks.push_back(unchecked);
  proc::Block doubtful = procedure_docs::block("doubtful", proc::Kind::kCheck, "Relais bornier douteux");
  doubtful.issue = "illisible";
  blocks.push_back(doubtful);
  proc::Section more;
  more.id = "s2";
  more.title = "Bornier de sortie";
  more.blocks.push_back(procedure_docs::block("y0", proc::Kind::kCheck, "Serrer les vis"));
  d.sections.push_back(more);
  return d;
}

class ProcedureSearch : public qv::maps_test::SignedIn {
 protected:
  void SetUp() override {
    SignedIn::SetUp();
    clock.set_wall_seconds(1'780'000'000);  // 2026-05-28
    for (int n = 1; n <= 3; ++n) install(document(n));
  }

  void install(const proc::Document& d, const std::string& state = "published") {
    const std::string envelope = "env-" + d.revision_id;
    items.push_back({{"id", d.revision_id}, {"state", state}, {"sha256", qv::sha256_hex(envelope)},
                     {"document", proc::procedure_metadata_json(d)}});
    store_catalogue();
    const std::string picture = procedure_docs::png_bytes();
    ASSERT_TRUE(cache::install_procedure_package(*db, d.revision_id, envelope, d, {{qv::sha256_hex(picture), picture}}));
  }
  void store_catalogue() {
    ASSERT_TRUE(cache::store_procedure_catalog_envelope(*db, {{"checkedAt", "2026-05-27T10:00:00Z"}, {"items", items}}));
  }
  qv::Result<json> search(const std::string& query) {
    return cmd::procedure_search(*state, query, cmd::Settings{"", {}, nullptr});
  }
  json hits(const std::string& query) {
    auto found = search(query);
    EXPECT_TRUE(found) << query << ": " << (found ? "" : found.error().diagnostic());
    return found ? (*found)["items"] : json();
  }

  json items = json::array();
};

TEST_F(ProcedureSearch, KeptBlocksGiveTheHitsOfTheWholeDocuments) {
  // Every block, a few blocks, a word of two characters the full-text index cannot hold, the reference as a
  // word (then any block holding one word is a hit), a section title, words of unchecked blocks only.
  const std::vector<std::string> queries = {"relais bornier", "relais 205", "où relais", "où",   "mo-2 serrer écrou",
                                            "sortie serrer",  "coffret",    "douteux vérifié", "bornier"};
  std::vector<json> kept;
  for (const auto& q : queries) kept.push_back(hits(q));
  EXPECT_EQ(kept[0].size(), 5u);
  EXPECT_EQ(kept[1][0]["blockId"], "x5") << kept[1].dump();
  EXPECT_EQ(kept[1][0]["revisionId"], "rev-2");
  EXPECT_EQ(kept[3].size(), 5u) << "a word too short for the index is still found";
  ASSERT_EQ(kept[6].size(), 5u) << kept[6].dump();
  EXPECT_EQ(kept[6][1]["blockId"], "b-step");
  EXPECT_EQ(kept[6][1]["graphConditions"].size(), 1u);
  EXPECT_EQ(kept[7], json::array());
  // One word of three: only the blocks of the document whose reference it is.
  ASSERT_EQ(kept[4].size(), 5u);
  for (const auto& hit : kept[4]) EXPECT_EQ(hit["revisionId"], "rev-2");
  ASSERT_EQ(count("SELECT count(*) FROM procedure_search_documents WHERE mode=1"), 3);

  // The second revision read whole, the others from their kept blocks: the same hits in the same order.
  exec("DELETE FROM procedure_search_documents WHERE revision_id='rev-2'");
  for (std::size_t i = 0; i < queries.size(); ++i) EXPECT_EQ(hits(queries[i]), kept[i]) << queries[i];
  // Every revision read whole.
  exec("DELETE FROM procedure_search_blocks; DELETE FROM procedure_search_documents");
  for (std::size_t i = 0; i < queries.size(); ++i) EXPECT_EQ(hits(queries[i]), kept[i]) << queries[i];
  // The start-up upkeep keeps them again.
  ASSERT_TRUE(cache::index_unindexed_procedures(*db));
  EXPECT_EQ(count("SELECT count(*) FROM procedure_search_documents WHERE mode=1"), 3);
  for (std::size_t i = 0; i < queries.size(); ++i) EXPECT_EQ(hits(queries[i]), kept[i]) << queries[i];
}

TEST_F(ProcedureSearch, AnEvictedRevisionTakesItsKeptBlocksAlong) {
  const std::int64_t blocks = count("SELECT count(*) FROM procedure_search_blocks");
  const std::int64_t matched = count("SELECT count(*) FROM procedure_search_fts WHERE procedure_search_fts MATCH "
                                     "'\"relais\"'");
  exec("DELETE FROM procedure_document_cache WHERE id='rev-3'");
  EXPECT_EQ(count("SELECT count(*) FROM procedure_search_documents WHERE revision_id='rev-3'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM procedure_search_blocks"), blocks * 2 / 3);
  EXPECT_EQ(count("SELECT count(*) FROM procedure_search_fts WHERE procedure_search_fts MATCH '\"relais\"'"),
            matched * 2 / 3);
  for (const auto& hit : hits("relais 301")) EXPECT_NE(hit["revisionId"], "rev-3");
  // Cached again, it is found again.
  items.erase(items.begin() + 2);
  install(document(3));
  EXPECT_EQ(hits("relais 301")[0]["blockId"], "x1");
}

TEST_F(ProcedureSearch, AStoredDocumentThatDoesNotReadIsRefused) {
  exec("UPDATE procedure_document_cache SET document='{' WHERE id='rev-2'");
  EXPECT_EQ(count("SELECT count(*) FROM procedure_search_documents WHERE revision_id='rev-2'"), 0);
  auto refused = search("relais");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), kInvalidLocal);
  // Marked as such by the upkeep, it is still refused, and nothing is kept of it.
  ASSERT_TRUE(cache::index_unindexed_procedures(*db));
  EXPECT_EQ(count("SELECT mode FROM procedure_search_documents WHERE revision_id='rev-2'"), 0);
  refused = search("relais");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), kInvalidLocal);
  // Only a published item is read.
  items[1]["state"] = "withdrawn";
  store_catalogue();
  EXPECT_EQ(hits("relais").size(), 5u);
}

TEST_F(ProcedureSearch, TheNextSearchSeesWhatChanged) {
  EXPECT_EQ(hits("relais 105")[0]["revisionId"], "rev-1");
  // Withdrawn from the catalogue.
  items[0]["state"] = "withdrawn";
  store_catalogue();
  for (const auto& hit : hits("relais 105")) EXPECT_NE(hit["revisionId"], "rev-1");
  // Back, but the clock before its effective date.
  items[0]["state"] = "published";
  store_catalogue();
  EXPECT_EQ(hits("relais 105")[0]["revisionId"], "rev-1");
  clock.set_wall_seconds(1'700'000'000);
  EXPECT_EQ(hits("relais 105"), json::array());
  // A change rolled back leaves the search as it was.
  clock.set_wall_seconds(1'780'000'000);
  exec("BEGIN");
  items[0]["state"] = "withdrawn";
  store_catalogue();
  for (const auto& hit : hits("relais 105")) EXPECT_NE(hit["revisionId"], "rev-1");
  exec("ROLLBACK");
  EXPECT_EQ(hits("relais 105")[0]["revisionId"], "rev-1");
}

}  // namespace
}  // namespace unit_commands_procedure_search
