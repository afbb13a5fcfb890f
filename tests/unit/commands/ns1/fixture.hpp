/*
 * Seeds a store and drives the commands through it, so that a test reads as a series of actions
 * and SQL checks. The free functions build valid JSON from the inside out: cells and states make a
 * row, rows make an extraction, and an extraction with a policy makes an import; a test then
 * spoils the one member it is about. The class signs users in, sends this JSON to ns1_change or
 * ns1_read and turns each answer or refusal into one comparable string. A version must be
 * imported, reviewed and then published, each step naming the revision left by the one before, and
 * publish() chains the three.
 */
#pragma once
// The NS1 tests' common ground: a migrated in-memory profile with three local users, a reference edition of
// twelve pages to extract from, two projects with an installation each, and builders of extractions and
// requests in their JSON form.

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/ns1/commands.hpp"
#include "commands/ns1/ns1.hpp"
#include "protocol/ns1/rules.hpp"
#include "support/signed_in_store.hpp"
#include "support/temp_dir.hpp"

namespace qv::ns1_test {

using nlohmann::json;
using namespace qv::commands::ns1;

// The role is not part of the id: as() derives it, so a new user constant needs a look there too.
inline constexpr const char* kAdmin = "00000000-0000-4000-8000-00000000ad01";
inline constexpr const char* kTech = "00000000-0000-4000-8000-00000000ec01";
inline constexpr const char* kOtherTech = "00000000-0000-4000-8000-00000000ec02";
inline constexpr const char* kReader = "00000000-0000-4000-8000-00000000ea01";
// The digest is written in the seeded file row and sent by import_data(); the two must agree or
// every import is refused.
inline constexpr const char* kFileSha = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// The 13 cells of a material line: designation, NS1 number, marker, a free cell, code, then quantities.
inline json cells(const std::string& marker, const std::string& code = "C-1") {
  // Thirteen cells, in step with states(). The marker appears twice: A1 gives "NS1-A1" in the
  // second cell and "A1" in the third.
  return json::array({"Éclisse isolée", "NS1-" + marker, marker, "", code, "2", "0", "", "", "", "", "", ""});
}
inline json states() {
  // One state per cell, in the same order: the blank fourth cell is "empty", "2" is a "value" and
  // "0" is "zero". Changing a cell's nature means changing its state here.
  return json::array({"value", "value", "value", "empty", "value", "value", "zero", "empty", "empty", "empty",
                      "empty", "empty", "empty"});
}

// The key also makes the code, so k1 gives "C-k1". The raw cells equal the shown ones, which means
// that a fresh row holds no correction to justify.
inline json row(const std::string& key, const std::string& marker, const std::string& kind = "material",
                const std::string& family = "Éclissage") {
  return {{"key", key},         {"page", 2},          {"board", 2},          {"box", nullptr},
          {"cells", cells(marker, "C-" + key)},       {"states", states()},  {"raw", cells(marker, "C-" + key)},
          {"marks", json::array()}, {"anomalies", json::array()}, {"kind", kind}, {"qualified", false},
          {"review_note", ""},  {"family", family},   {"identity", nullptr}};
}

// Boards 1 (legend) and 2 (the rows, all on page 2).
inline json extraction(const std::vector<json>& rows) {
  // The counts of board 2 follow the rows given: three rows give [2,2,13,3,3,0,[]]. "expected"
  // must stay equal to the number of boards, here 2, for the version to be publishable.
  return {{"rows", rows},
          {"boards", json::array({json::array({1, 1, 0, 0, 0, 0, json::array()}),
                                  json::array({2, 2, 13, rows.size(), rows.size(), 0, json::array()})})},
          {"expected", 2},
          {"notes", "Couverture vérifiée"},
          {"errors", json::array()},
          {"extractor", "layout-3"}};
}

// The marker order differs from the key order on purpose of sorting: as text, 12B comes before A1
// and A2, so row_ids() returns k3 first.
inline json default_rows() { return {row("k1", "A1"), row("k2", "A2"), row("k3", "12B")}; }

// The extraction with every row qualified (what a reviewer sends before publishing).
inline json qualified(json e) {
  // Works on a copy, so the extraction passed in stays unqualified and can be reused.
  for (auto& r : e["rows"]) r["qualified"] = true;
  return e;
}

inline json policy() {
  return {{"organization", "SNCF Réseau"}, {"expires", ""}, {"external_forbidden", true}, {"provenance", "Achat"}};
}

inline json import_data(const json& e, const json& token = nullptr) {
  json d = {{"edition", "ed1"}, {"file", "file1"}, {"sha", kFileSha}, {"extraction", e}, {"policy", policy()}};
  // A null token leaves the member out altogether; a test that wants another odd value sets it on
  // the result.
  if (!token.is_null()) d["token"] = token;
  return d;
}

inline json line(const std::string& row_id, std::uint32_t quantity = 1) {
  return {{"row_id", row_id},  {"installation_id", nullptr}, {"quantity", quantity}, {"destination", "Poste 2"},
          {"note", ""},        {"supply_reference", ""},     {"supply_source", ""}};
}

// The defaults, an empty id and revision 0, describe a request not saved yet; to save it again,
// pass the id answered and its current revision.
inline json request(const std::vector<json>& lines, const std::string& id = "", std::int64_t revision = 0) {
  return {{"id", id},          {"revision", revision},   {"reference", "DM-2026-01"}, {"project_id", nullptr},
          {"company_id", nullptr}, {"project", "Chantier Nord"}, {"company", "SignalCo"}, {"author", "Léa Petit"},
          {"post", "PRS Nord"}, {"recipient", "Magasin"}, {"delivery", "Quai 3"},     {"comment", ""},
          {"organization", "SNCF Réseau"}, {"usage_context", ""}, {"lines", lines},
          {"columns", json::array({0, 1, 2, 3, 4, 5, 6})}, {"landscape", false}};
}

// The standard output of a command-line tool run on the PDF written to a file ("{}" in `command` is its
// path), followed by "exit N" when the tool failed.
inline std::string pdf_tool(const std::vector<std::uint8_t>& pdf, const std::string& command) {
  test::TempDir dir("ns1-pdf");
  const auto path = dir / "demande.pdf";
  {
    // The stream lives in its own block so that it is flushed and closed before the tool opens the
    // file.
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(pdf.data()), static_cast<std::streamsize>(pdf.size()));
  }
  std::string cmd = command;
  // Only the first "{}" is replaced, and the command must contain one: without it find() gives
  // npos and replace() throws.
  cmd.replace(cmd.find("{}"), 2, "'" + path.string() + "'");
  std::string out;
  // Error output is merged in, since some tools print their verdict there.
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (p == nullptr) return "no tool";
  char buf[4096];
  // Reads to the end before closing, so a long output cannot leave the tool blocked on a full
  // pipe.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int status = ::pclose(p);
  // pclose returns a wait status and not the bare exit code: on Linux a tool ending with code 1
  // gives "exit 256".
  if (status != 0) out += "exit " + std::to_string(status);
  return out;
}

class Ns1Test : public maps_test::SignedIn {
 protected:
  // The last sign-in is the one in force, so a test that does not call as() runs as kTech.
  void SetUp() override {
    SignedIn::SetUp();
    sign_in("admin", kAdmin);
    sign_in("technician", kOtherTech);
    sign_in("reader", kReader);
    sign_in("technician", kTech);
    // Several refusals depend on these values: the file has 12 pages, only kAdmin holds the
    // validation right, p1 and p2 own one installation each, and p3 is archived without any.
    exec(std::string("INSERT INTO reference_documents(id,number,title,created_by,created_at,updated_by,updated_at) "
                     "VALUES('doc1','MT02438','Nomenclature NS1','") + kAdmin + "','2026-01-01','" + kAdmin +
         "','2026-01-01');"
         "INSERT INTO reference_editions(id,document_id,label,metadata_json,created_by,created_at,updated_by,"
         "updated_at) VALUES('ed1','doc1','Édition 2024','{\"year\":2024}','" + kAdmin + "','2026-01-01','" +
         kAdmin + "','2026-01-01');"
         "INSERT INTO reference_files(id,number,title,version,version_date,kind,category,pages,sha256,original_name,"
         "notes,created_by,created_at) VALUES('file1','MT02438','Nomenclature','2024','2024-03-01','document',"
         "'ns1',12,'" + kFileSha + "','nomenclature.pdf','','" + kAdmin + "','2026-01-01');"
         "INSERT INTO reference_edition_files(edition_id,file_id) VALUES('ed1','file1');"
         "INSERT INTO reference_validation_permissions(user_id,granted_by,granted_at) VALUES('" + kAdmin + "','" +
         kAdmin + "','2026-01-01');"
         "INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) VALUES"
         "('p1','Chantier Nord','N1','active','{}','" + kAdmin + "','2026-01-01','2026-01-01'),"
         "('p2','Chantier Sud','S1','active','{}','" + kAdmin + "','2026-01-01','2026-01-01'),"
         "('p3','Chantier clos','C1','archived','{}','" + kAdmin + "','2026-01-01','2026-01-01');"
         "INSERT INTO installations(id,project_id,fields_json,created_at,updated_at) VALUES"
         "('i1','p1','{}','2026-01-01','2026-01-01'),('i2','p2','{}','2026-01-01','2026-01-01');");
  }

  void as(const char* id) {
    const std::string who = id;
    // Any id other than kAdmin and kReader is signed in as a technician.
    sign_in(who == kAdmin ? "admin" : who == kReader ? "reader" : "technician", who);
  }

  // "ok <answer>" or "<Kind> <message>".
  static std::string outcome(const Result<json>& r) {
    // The answer is dumped with sorted members, so an expected text must list them alphabetically.
    if (r) return "ok " + r->dump();
    return std::string(r.error().code()) + " " + r.error().message();
  }
  std::string change(const std::string& action, const json& data) {
    return outcome(commands::ns1::ns1_change(*state, action, data));
  }
  // The answer of ns1_read parsed back (the preview's byte values included).
  Result<json> read_value(const std::string& action, const json& data) {
    auto r = commands::ns1::ns1_read(*state, action, data);
    if (!r) return std::unexpected(r.error());
    // Gives a test a JSON value instead of text; a refusal is passed on unchanged.
    return json::parse(r->text);
  }
  std::string read(const std::string& action, const json& data) { return outcome(read_value(action, data)); }
  // A refusal is reported with its diagnostic but does not stop the test: the null returned makes
  // a following read of "id" as a string throw.
  json change_ok(const std::string& action, const json& data) {
    auto r = commands::ns1::ns1_change(*state, action, data);
    EXPECT_TRUE(r) << action << ": " << (r ? "" : r.error().diagnostic());
    return r ? *r : json();
  }
  json read_ok(const std::string& action, const json& data) {
    auto r = read_value(action, data);
    EXPECT_TRUE(r) << action << ": " << (r ? "" : r.error().diagnostic());
    return r ? *r : json();
  }

  // A draft of `rows` imported, reviewed qualified and published as the admin; the user signed in before stays.
  std::string publish(const std::vector<json>& rows, bool comparison = false) {
    // Import gives revision 1 and review raises it to 2, hence the fixed numbers. Leave comparison
    // false only for a first publication; later ones are refused without it.
    const std::string id = change_ok("import", import_data(extraction(rows)))["id"];
    change_ok("review", {{"id", id}, {"revision", 1}, {"extraction", qualified(extraction(rows))}});
    change_ok("publish", {{"id", id}, {"revision", 2}, {"comparisonReviewed", comparison}});
    return id;
  }
  // The published row ids of a version, by marker order.
  std::vector<std::string> row_ids(const std::string& version) {
    std::vector<std::string> out;
    // Sorted as text, so digits come before letters.
    auto rows = db->query_all<std::string>("SELECT id FROM ns1_rows WHERE version_id=?1 ORDER BY marker", version);
    EXPECT_TRUE(rows);
    return rows ? *rows : out;
  }
  std::int64_t audits(const std::string& action) {
    // Dereferenced unchecked: count(*) returns a row even when nothing matches, so only a failing
    // query would leave no value.
    return *db->query_row<std::int64_t>("SELECT count(*) FROM audit_events WHERE action=?1", action);
  }
};

}  // namespace qv::ns1_test
