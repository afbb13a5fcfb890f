// The reads of ns1_read: rows by id, the search in the active version, a version's extraction, the overview
// and the requests, with their bounds and their sorted-key answers; and the normalised search text.

#include <string>

#include <gtest/gtest.h>

#include "unit/commands/ns1/fixture.hpp"

namespace qv::ns1_test {
namespace unit_commands_ns1_reads {

namespace {

const std::string kStorage = "Storage Impossible d’effectuer cette opération. Réessayez.";

std::string validation(std::string_view m) { return "Validation " + std::string(m); }

TEST(Ns1SearchText, Normalisation) {
  using commands::ns1::normalize_ns1_search_text;
  EXPECT_EQ(normalize_ns1_search_text(" N.S.1 — Éclisse isolée, Ø 20 "), "ns1 eclisse isolee ø 20");
  EXPECT_EQ(normalize_ns1_search_text("N.S1 Câble"), "ns1 cable");
  EXPECT_EQ(normalize_ns1_search_text("ÀÂÄ ÎÏ ÔÖ ÙÛÜ Ç ËÊÈ"), "aaa ii oo uuu c eee");
  EXPECT_EQ(normalize_ns1_search_text("Relais\tCV-12+ (x2)"), "relais cv 12 x2");
  EXPECT_EQ(normalize_ns1_search_text("  ;; "), "");
  EXPECT_EQ(normalize_ns1_search_text("ΣΑΣ Ñ"), "σας ñ");  // full lower-casing, letters outside the folds kept
}

class Ns1Reads : public Ns1Test {
 protected:
  void SetUp() override {
    Ns1Test::SetUp();
    as(kAdmin);
  }
};

TEST_F(Ns1Reads, UnknownReadsAndGuards) {
  for (const char* name : {"Rows", "row", "", "export"})
    EXPECT_EQ(read(name, nullptr), validation(kUnknownReadMessage)) << name;
  sign_out();
  EXPECT_EQ(read("overview", nullptr), "Session Session verrouillée. Connectez-vous pour continuer.");
  EXPECT_EQ(change("frobnicate", nullptr), "Session Session verrouillée. Connectez-vous pour continuer.");
  as(kAdmin);
  process.pause_writes();
  EXPECT_EQ(read("overview", nullptr),
            "UpdatePaused Mise à jour en préparation. Les écritures sont temporairement suspendues.");
  process.resume_writes();
}

TEST_F(Ns1Reads, OverviewBeforeAndAfterPublication) {
  EXPECT_EQ(read_ok("overview", nullptr),
            json::parse(R"({"active":null,"canValidate":true,"families":[],"unreadable":[],"versions":[]})"));
  EXPECT_EQ(read_ok("search", json::object()), json::array());
  std::vector<json> rows = default_rows();
  rows.push_back(row("k4", "B1", "material", "Boulonnerie"));
  const std::string id = publish(rows);
  const json overview = read_ok("overview", json::object());
  EXPECT_EQ(overview["active"], id);
  EXPECT_EQ(overview["families"], json::array({"Boulonnerie", "Éclissage"}));
  ASSERT_EQ(overview["versions"].size(), 1u);
  const json& v = overview["versions"][0];
  EXPECT_EQ(v["status"], "published");
  EXPECT_EQ(v["revision"], 2);
  EXPECT_EQ(v["extractionRevision"], 1);
  EXPECT_EQ(v["policy"]["organization"], "SNCF Réseau");
  EXPECT_EQ(v["source"]["edition"], "Édition 2024");
  EXPECT_FALSE(v.contains("created_by"));
  // The answer's objects list their keys in ascending order.
  const std::string text = commands::ns1::ns1_read(*state, "overview", nullptr)->text;
  EXPECT_EQ(text.substr(0, 20), R"({"active":")" + id.substr(0, 9));
  EXPECT_NE(text.find(R"({"created":)"), std::string::npos);
  // A version whose stored policy does not read (a bad sector: no write of ours changes a published one) is named;
  // the overview still answers.
  exec("DROP TRIGGER ns1_versions_immutable; UPDATE ns1_versions SET policy='{\"organization\":' WHERE id='" + id + "'");
  const json named = read_ok("overview", nullptr);
  EXPECT_EQ(named["versions"], json::array());
  EXPECT_EQ(named["unreadable"], json::array({{{"id", id}, {"refusal", "Données enregistrées illisibles"}}}));
  EXPECT_EQ(named["active"], id);

  as(kTech);
  EXPECT_EQ(read_ok("overview", nullptr)["canValidate"], false);
}

TEST_F(Ns1Reads, RowsById) {
  const std::string first = publish(default_rows());
  const auto ids = row_ids(first);
  json answer = read_ok("rows", {{"ids", {ids[0], ids[0], "unknown"}}});
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0]["id"], ids[0]);
  EXPECT_EQ(answer[0]["version"], first);
  EXPECT_TRUE(answer[0]["material"].is_string());
  EXPECT_EQ(answer[0]["row"]["cells"][2], "12B");
  EXPECT_EQ(std::vector<std::string>({"id", "material", "row", "version"}),
            [&] { std::vector<std::string> k; for (auto& [key, v] : answer[0].items()) k.push_back(key); return k; }());

  json many = json::array();
  for (int i = 0; i < 1000; ++i) many.push_back(ids[i % 3]);
  EXPECT_EQ(read_ok("rows", {{"ids", many}}).size(), 3u);
  many.push_back(ids[0]);
  EXPECT_EQ(read("rows", {{"ids", many}}), validation(kTooManyRowsMessage));
  EXPECT_EQ(read("rows", {{"ids", {ids[0], 3}}}), validation(kBadIdsMessage));
  EXPECT_EQ(read("rows", json::object()), validation(kBadIdsMessage));
  EXPECT_EQ(read("rows", {{"ids", "x"}}), validation(kBadIdsMessage));

  // Rows of an earlier published version are answered too.
  json next = qualified(extraction(default_rows()));
  for (auto& r : next["rows"]) r["review_note"] = "nouvelle identité";
  const std::string second = change_ok("import", import_data(extraction(default_rows())))["id"];
  change_ok("review", {{"id", second}, {"revision", 1}, {"extraction", next}});
  change_ok("publish", {{"id", second}, {"revision", 2}, {"comparisonReviewed", true}});
  EXPECT_EQ(read_ok("rows", {{"ids", {ids[1], row_ids(second)[1]}}}).size(), 2u);
}

TEST_F(Ns1Reads, SearchInTheActiveVersion) {
  std::vector<json> rows = {row("k1", "10"), row("k2", "9"), row("k3", "A12"), row("k4", "12", "material", "Câbles")};
  rows[3]["cells"][0] = "N.S.1 Câble tripolaire";
  rows[3]["cells"][4] = "12";  // its code equals the query 12
  rows[0]["cells"][4] = "N.S.1 Câble";
  publish(rows);
  auto markers = [&](const json& data) {
    std::string out;
    for (const auto& r : read_ok("search", data)) out += r["row"]["cells"][2].get<std::string>() + ",";
    return out;
  };
  // Exact matches first, then markers as integers (9 before 10), then ids.
  EXPECT_EQ(markers({{"query", "12"}, {"field", "code"}}), "12,");
  EXPECT_EQ(markers({{"query", ""}, {"field", "code"}}), "A12,9,10,12,");
  EXPECT_EQ(markers({{"query", "12"}}), "12,A12,");
  EXPECT_EQ(markers({{"query", "N.S.1 Câble"}}), "10,12,");  // "ns1 cable" in the text, or the code as typed
  EXPECT_EQ(markers({{"query", "ns1 cable"}, {"family", "Câbles"}}), "12,");
  EXPECT_EQ(markers({{"query", "ISOLEE"}, {"field", "text"}}), "A12,9,10,");
  EXPECT_EQ(markers({{"query", "isolee"}, {"family", 3}}), "A12,9,10,");  // a family that is not a text: none
  EXPECT_EQ(markers({{"query", "A12"}, {"field", "code"}}), "");

  EXPECT_EQ(read("search", {{"query", std::string(300, 'x')}}), "ok []");
  EXPECT_EQ(read("search", {{"query", std::string(301, 'x')}}), validation(kLongSearchMessage));
  std::string two_byte;
  for (int i = 0; i < 151; ++i) two_byte += "é";
  EXPECT_EQ(read("search", {{"query", two_byte}}), validation(kLongSearchMessage));
  // Quotes and SQL in the query are plain text.
  EXPECT_EQ(read("search", {{"query", "' OR 1=1 --"}, {"field", "code"}}), "ok []");
}

TEST_F(Ns1Reads, SearchThroughItsIndexFindsWhatTheFilterFinds) {
  // Codes of both cases, codes holding the index's own syntax, designations of accented and short words.
  const char* codes[] = {"C-12", "c-12", "AB\"12", "X AND Y", "Z*", "NEAR(a b)", "où", "12"};
  std::vector<json> rows;
  for (std::size_t i = 0; i < std::size(codes); ++i) {
    rows.push_back(row("k" + std::to_string(i), std::to_string(10 + i)));
    rows.back()["cells"][4] = codes[i];
    rows.back()["cells"][0] = i % 2 ? "Relais où câblé" : "Éclisse isolée type " + std::to_string(i);
  }
  const std::string version = publish(rows);
  // The rows the search's filter selects, read without the index, in its order.
  auto filtered = [&](const std::string& query) {
    const std::string text = normalize_ns1_search_text(query);
    auto ids = db->query_all<std::string>(
        "SELECT id FROM ns1_rows WHERE version_id=?1 AND (?2='' OR instr(search_text,?2)>0 OR instr(code,?3)>0) ORDER "
        "BY CASE WHEN code=?3 OR marker=?3 OR ns1=?3 THEN 0 ELSE 1 END,CAST(marker AS INTEGER),id",
        version, text, query);
    return *ids;
  };
  auto found = [&](const std::string& query) {
    std::vector<std::string> ids;
    for (const auto& r : read_ok("search", {{"query", query}})) ids.push_back(r["id"]);
    return ids;
  };
  for (const char* query : {"C-12", "c-12", "-12", "12", "AB\"1", "\"", "X AND Y", "AND", "Z*", "*", "NEAR(a b)",
                            "où", "OÙ", "ou", "câble", "CABLE", "isolee type 4", "type", "ty", "e", "relais ou"}) {
    const auto expected = filtered(query);
    EXPECT_EQ(found(query), expected) << query;
  }
  EXPECT_EQ(found("isolee type 4").size(), 1u);
  // The index follows the rows: those of a deleted draft leave it.
  const std::string draft = change_ok("import", import_data(extraction(rows)))["id"];
  EXPECT_EQ(change("delete", {{"id", draft}}), "ok {}");
  EXPECT_EQ(count("SELECT count(*) FROM ns1_rows_fts WHERE ns1_rows_fts MATCH '\"relais\"'"),
            count("SELECT count(*) FROM ns1_rows WHERE instr(search_text,'relais')>0"));
  exec("INSERT INTO ns1_rows_fts(ns1_rows_fts) VALUES('integrity-check')");
}

TEST_F(Ns1Reads, VersionAndRequests) {
  const std::string id = change_ok("import", import_data(extraction(default_rows())))["id"];
  const json v = read_ok("version", {{"id", id}});
  EXPECT_EQ(v["revision"], 1);
  EXPECT_EQ(v["extraction"]["rows"].size(), 3u);
  EXPECT_EQ(read("version", {{"id", "nope"}}), kStorage);
  EXPECT_EQ(read("version", nullptr), kStorage);

  const std::string published = publish(default_rows());
  const std::string row_id = row_ids(published)[0];
  as(kTech);
  const std::string mine = change_ok("save_request", request({line(row_id)}))["id"];
  clock.advance_seconds(1);
  as(kOtherTech);
  const std::string theirs = change_ok("save_request", request({line(row_id)}))["id"];
  EXPECT_EQ(read_ok("requests", nullptr)["items"].size(), 1u);
  EXPECT_EQ(read_ok("requests", nullptr)["items"][0]["id"], theirs);
  as(kAdmin);
  const json all = read_ok("requests", nullptr)["items"];
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]["id"].get<std::string>() + all[1]["id"].get<std::string>(), theirs + mine);  // newest first
  // A request that does not read (or reads as no object) is named; the others are listed.
  for (const char* damaged : {"not json", "[1,2,3]", ""}) {
    exec("UPDATE ns1_requests SET payload='" + std::string(damaged) + "' WHERE id='" + mine + "'");
    const json named = read_ok("requests", nullptr);
    ASSERT_EQ(named["items"].size(), 1u) << damaged;
    EXPECT_EQ(named["items"][0]["id"], theirs);
    EXPECT_EQ(named["unreadable"], json::array({{{"id", mine}, {"refusal", std::string(kUnreadableStoredMessage)}}}));
  }
}

}  // namespace
}  // namespace unit_commands_ns1_reads
}  // namespace qv::ns1_test
