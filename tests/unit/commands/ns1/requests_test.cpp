// Material requests: save under the owner rules and the optimistic revision, the limits, the deleted mark,
// the deletion of an archived PDF, and the line check in its draft and final strengths.

#include <string>

#include <gtest/gtest.h>

#include "protocol/ns1/records.hpp"
#include "unit/commands/ns1/fixture.hpp"

namespace qv::ns1_test {
namespace unit_commands_ns1_requests {

namespace {

// Refusals are compared as one text, the error code, a space and the message. This one answers an
// id that matches nothing, such as an unknown row, request or export.
const std::string kStorage = "Storage Impossible d’effectuer cette opération. Réessayez.";

std::string validation(std::string_view m) { return "Validation " + std::string(m); }
std::string forbidden(std::string_view m) { return "Forbidden " + std::string(m); }

// Each test starts with one published version and kTech signed in, so a request saved without
// switching user belongs to kTech.
class Ns1Requests : public Ns1Test {
 protected:
  void SetUp() override {
    Ns1Test::SetUp();
    as(kAdmin);
    // The order matters: the version is published under the admin's session, and kTech signs in
    // only once the row ids are known.
    version = publish(default_rows());
    rows = row_ids(version);  // markers 12B, A1, A2
    as(kTech);
  }
  // A row of the published version stored with `payload` as it stands (rows installed from elsewhere are
  // not checked on their way in); answers its id.
  std::string stored_row(const json& payload) {
    // The counter gives each stored row its own id, so one test can store several payloads with
    // the same key.
    const std::string id = "stored-" + std::to_string(++stored_);
    // The id also serves as source key, there is no material, and the text columns stay empty.
    // What a test learns about such a row's cells, qualification or anomalies therefore comes from
    // the payload.
    auto r = db->execute("INSERT INTO ns1_rows(id,version_id,material_id,source_key,designation,ns1,marker,code,family,"
                         "search_text,payload) VALUES(?1,?2,NULL,?1,'','','','','','',?3)",
                         id, version, payload.dump());
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and does not
    // compile in a function that returns a string.
    EXPECT_TRUE(r) << r.error().text();
    return id;
  }
  // Id of the version published in SetUp. It is the active one until a test publishes another.
  std::string version;
  std::vector<std::string> rows;
  int stored_ = 0;
};

// A save names the revision it was made from. Only the stored one is accepted, and it is raised by
// one.
TEST_F(Ns1Requests, SaveCreatesThenRaisesTheRevision) {
  const json saved = change_ok("save_request", request({line(rows[0], 2)}));
  const std::string id = saved["id"];
  EXPECT_EQ(saved["revision"], 1);
  EXPECT_EQ(saved.begin().key(), "author");  // keys in ascending order
  // No WHERE clause is needed here or below, since this test stores a single request.
  EXPECT_EQ(text("SELECT owner||'|'||revision FROM ns1_requests"), std::string(kTech) + "|1");
  EXPECT_EQ(json::parse(text("SELECT payload FROM ns1_requests"))["id"], id);
  // The audit row names the id the data carried: the empty text for a new request.
  EXPECT_EQ(text("SELECT entity_id FROM audit_events WHERE action='ns1_save_request'"), "");

  // The stored revision is 1, so a save from 1 gives 2. The next save still says 1, is stale and
  // is refused.
  EXPECT_EQ(change_ok("save_request", request({line(rows[0], 3)}, id, 1))["revision"], 2);
  EXPECT_EQ(change("save_request", request({line(rows[0], 4)}, id, 1)), validation(kRequestConflictMessage));
  // The quantity is still 3, so the refused save with 4 wrote nothing.
  EXPECT_EQ(json::parse(text("SELECT payload FROM ns1_requests"))["lines"][0]["quantity"], 3);

  // Another technician may not touch it, an admin may and the owner stays.
  as(kOtherTech);
  EXPECT_EQ(change("save_request", request({line(rows[0])}, id, 2)), forbidden(kOtherOwnerMessage));
  // For a technician an unknown id gets the same refusal as someone else's request. The admin, who
  // passes the owner rule, gets the revision conflict for the same id below.
  EXPECT_EQ(change("save_request", request({line(rows[0])}, "no-such-request", 1)), forbidden(kOtherOwnerMessage));
  as(kReader);
  EXPECT_EQ(change("save_request", request({line(rows[0])}, id, 2)), forbidden(kReadOnlyMessage));
  EXPECT_EQ(change("save_request", request({line(rows[0])})), forbidden(kReadOnlyMessage));
  as(kAdmin);
  EXPECT_EQ(change_ok("save_request", request({line(rows[0])}, id, 2))["revision"], 3);
  EXPECT_EQ(change("save_request", request({line(rows[0])}, "no-such-request", 1)), validation(kRequestConflictMessage));
  EXPECT_EQ(text("SELECT owner||'|'||revision FROM ns1_requests"), std::string(kTech) + "|3");
  // One audit row for each accepted save, revisions 1, 2 and 3. The refused attempts leave none.
  EXPECT_EQ(audits("ns1_save_request"), 3);
}

TEST_F(Ns1Requests, SaveRefusals) {
  // Both helpers start from a valid request and replace one field, so a case is refused for that
  // field alone.
  auto with = [&](const char* key, json value) {
    json r = request({line(rows[0])});
    r[key] = std::move(value);
    return r;
  };
  auto line_with = [&](const char* key, json value) {
    json l = line(rows[0]);
    l[key] = std::move(value);
    return request({l});
  };
  const std::string limits = validation(protocol::ns1::kLimitsMessage);
  // The expected texts separate the stages of refusal. An empty object or a quantity of 2.0 does
  // not read as a request at all. A quantity of 0 reads but breaks the limits. Projects,
  // installations and rows are then looked up and answer with their own messages.
  struct Case {
    const char* name;
    json data;
    std::string expected;
  } cases[] = {
      {"not a request", json::object(), validation(kBadRequestMessage)},
      {"quantity 2.0", line_with("quantity", 2.0), validation(kBadRequestMessage)},
      {"quantity 0", line_with("quantity", 0), limits},
      {"quantity 100,001", line_with("quantity", 100001), limits},
      {"column 7", with("columns", json::array({7})), limits},
      {"reference of 201 bytes", with("reference", std::string(201, 'r')), limits},
      {"supply reference without source", line_with("supply_reference", "SAP-1"), limits},
      {"1,001 lines", with("lines", json(std::vector<json>(1001, line(rows[0])))), limits},
      {"unknown project", with("project_id", "p9"), validation("Sélectionnez un chantier existant.")},
      {"archived project", with("project_id", "p3"),
       validation("Ce chantier est terminé ou archivé. Rouvrez-le pour le modifier.")},
      {"installation without project", line_with("installation_id", "i1"), validation(kForeignInstallationMessage)},
      {"unknown row", request({line("no-row")}), kStorage},
  };
  for (const auto& c : cases) EXPECT_EQ(change("save_request", c.data), c.expected) << c.name;
  // The installation has to belong to the request's project: under p1, i2 is refused and i1
  // passes, with nothing else changed.
  json foreign = request({line(rows[0])});
  foreign["project_id"] = "p1";
  foreign["lines"][0]["installation_id"] = "i2";
  EXPECT_EQ(change("save_request", foreign), validation(kForeignInstallationMessage));
  foreign["lines"][0]["installation_id"] = "i1";
  EXPECT_EQ(change("save_request", foreign).substr(0, 3), "ok ");
  // 1,000 lines and both supply texts pass.
  json full = request(std::vector<json>(1000, line(rows[1])));
  // The supply reference that was refused alone in the table passes once its source is given.
  full["lines"][0]["supply_reference"] = "SAP-1";
  full["lines"][0]["supply_source"] = "SAP";
  EXPECT_EQ(change("save_request", full).substr(0, 3), "ok ");
  // The two accepted saves are the one with i1 and the one of 1,000 lines. No refused case was
  // audited.
  EXPECT_EQ(audits("ns1_save_request"), 2);
}

// Each limit of a request: accepted at the limit, refused one above, the request's stored text included.
TEST_F(Ns1Requests, EachLimitPassesAndOneAboveIsRefused) {
  auto with = [&](const char* key, json value) {
    json r = request({line(rows[0])});
    r[key] = std::move(value);
    return r;
  };
  auto line_with = [&](const char* key, json value) {
    json l = line(rows[0]);
    l[key] = std::move(value);
    return request({l});
  };
  const std::string limits = validation(protocol::ns1::kLimitsMessage);
  const json refused[] = {
      line_with("destination", std::string(501, 'd')),
      line_with("note", std::string(20001, 'n')),
  };
  // The data is cut to 300 bytes in the failure message, since a note alone can hold 20,001.
  for (const json& data : refused) EXPECT_EQ(change("save_request", data), limits) << data.dump().substr(0, 300);
  const json at_limits[] = {
      line_with("quantity", 1),
      line_with("quantity", 100000),
      line_with("destination", std::string(500, 'd')),
      line_with("note", std::string(20000, 'n')),
      with("reference", std::string(200, 'r')),
      with("columns", json::array({6})),
  };
  for (const json& data : at_limits) EXPECT_EQ(change("save_request", data).substr(0, 3), "ok ") << data.dump().substr(0, 300);
  // The whole request as stored text: 2,000,000 bytes pass, one more is refused.
  json big = request({line(rows[0])});
  // The comment is present but empty while the base size is measured, so that filling it adds only
  // its own characters.
  big["comment"] = "";
  // The size is taken from the request read and written again, not from the test's own JSON,
  // because the limit applies to the stored text.
  const std::size_t base = protocol::ns1::to_text(*protocol::ns1::request_from_value(big)).size();
  // Each 'c' takes one byte and needs no escape, so a comment of 2,000,000 minus base bytes brings
  // the text exactly to the limit.
  big["comment"] = std::string(2'000'000 - base, 'c');
  // If this failed, the two saves below would no longer sit on either side of the limit, so the
  // test stops here.
  ASSERT_EQ(protocol::ns1::to_text(*protocol::ns1::request_from_value(big)).size(), 2'000'000u);
  EXPECT_EQ(change("save_request", big).substr(0, 3), "ok ");
  big["comment"] = big["comment"].get<std::string>() + "c";
  EXPECT_EQ(change("save_request", big), limits);
  // Six saves at the limits plus the one of 2,000,000 bytes.
  EXPECT_EQ(audits("ns1_save_request"), 7);
}

// Deletion adds a mark in ns1_deleted_requests and keeps the request's row. The mark hides the
// request from the list and blocks later saves.
TEST_F(Ns1Requests, DeletedRequestsStayButCannotBeSaved) {
  const std::string id = change_ok("save_request", request({line(rows[0])}))["id"];
  as(kOtherTech);
  EXPECT_EQ(change("delete_request", {{"id", id}}), forbidden(kOtherOwnerMessage));
  as(kReader);
  EXPECT_EQ(change("delete_request", {{"id", id}}), forbidden(kReadOnlyMessage));
  as(kTech);
  EXPECT_EQ(change("delete_request", {{"id", "nope"}}), kStorage);
  EXPECT_EQ(change("delete_request", {{"id", id}}), "ok {}");
  // Deleting again succeeds and keeps a single mark, yet each successful call is audited, hence
  // one mark and two audit rows.
  EXPECT_EQ(change("delete_request", {{"id", id}}), "ok {}");
  EXPECT_EQ(count("SELECT count(*) FROM ns1_deleted_requests"), 1);
  EXPECT_EQ(audits("ns1_delete_request"), 2);
  // Revision 1 is still the stored one and kTech is the owner, so only the deleted mark can cause
  // this refusal.
  EXPECT_EQ(change("save_request", request({line(rows[0])}, id, 1)), validation(kDeletedRequestMessage));
  EXPECT_EQ(read_ok("requests", nullptr)["items"], json::array());
  EXPECT_EQ(count("SELECT count(*) FROM ns1_requests"), 1);

  // This payload is valid JSON but not a request. Deletion reads the stored request first, so it
  // is refused even though the mark already exists.
  exec("UPDATE ns1_requests SET payload='{\"id\":1}'");
  EXPECT_EQ(change("delete_request", {{"id", id}}), validation(kUnreadableStoredMessage));
}

TEST_F(Ns1Requests, DeleteExportFollowsTheOwner) {
  const std::string id = change_ok("save_request", request({line(rows[0])}))["id"];
  // The exports carry no user of their own. They point to revision rv1, which points to kTech's
  // request.
  exec("INSERT INTO ns1_request_revisions VALUES('rv1','" + id + "',1,'{}','" + kTech + "','2026-01-01');"
       "INSERT INTO ns1_exports VALUES('e1','rv1',x'25504446','00','ns1-a4-6','2026-01-02','draft');"
       "INSERT INTO ns1_exports VALUES('e2','rv1',x'25504446','00','ns1-a4-6','2026-01-03','final');");
  as(kReader);
  EXPECT_EQ(change("delete_export", {{"id", "e1"}}), forbidden(kExportReadOnlyMessage));
  as(kOtherTech);
  EXPECT_EQ(change("delete_export", {{"id", "e1"}}), forbidden(kPrivateExportMessage));
  // The other technician is not only refused the deletion: the list does not show the exports
  // either.
  EXPECT_EQ(read_ok("exports", json::object()), json::array());
  as(kTech);
  // The latest creation comes first, so e2 of 3 January precedes e1 of 2 January.
  EXPECT_EQ(read_ok("exports", json::object()),
            json::parse(R"([{"created":"2026-01-03","id":"e2","request":")" + id +
                        R"(","revision":1,"sha":"00","status":"final"},{"created":"2026-01-02","id":"e1","request":")" +
                        id + R"(","revision":1,"sha":"00","status":"draft"}])"));
  EXPECT_EQ(change("delete_export", {{"id", "nope"}}), kStorage);
  EXPECT_EQ(change("delete_export", {{"id", "e1"}}), "ok {}");
  as(kAdmin);
  // The admin may delete an export of someone else's request, and a final one as well as a draft.
  EXPECT_EQ(change("delete_export", {{"id", "e2"}}), "ok {}");
  EXPECT_EQ(count("SELECT count(*) FROM ns1_exports"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM ns1_request_revisions"), 1);  // the frozen revision stays
}

TEST_F(Ns1Requests, LineCheckDraftAndFinal) {
  using commands::ns1::check_request_lines;
  // The result is dereferenced unchecked, so this is only for requests known to read.
  auto parsed = [](const json& r) { return *protocol::ns1::request_from_value(r); };
  // Gives "ok" and the number of checked lines, or the error in the same form as change(), so that
  // validation() and kStorage compare directly.
  auto check = [&](const json& r, bool final) -> std::string {
    auto lines = check_request_lines(*db, parsed(r), final);
    if (!lines) return std::string(lines.error().code()) + " " + lines.error().message();
    return "ok " + std::to_string(lines->size());
  };
  // A second publication whose first row is unusable, second outside VUVU, third of uncertain state.
  as(kAdmin);
  std::vector<json> next = default_rows();
  next[0]["marks"] = json::array({"npa"});
  next[0]["review_note"] = "NPA";
  // This must run before the import below. While only the first version is stored, a single row
  // has the marker A1; the import adds a second one.
  next[0]["identity"] = text("SELECT material_id FROM ns1_rows WHERE marker='A1'");
  next[1]["marks"] = json::array({"hors_vuvu"});
  next[1]["review_note"] = "hors VUVU";
  next[2]["states"][1] = "uncertain";
  next[2]["review_note"] = "cellule douteuse";
  // The import takes the plain rows at revision 1. The review then replaces them with the marked
  // ones and raises the draft to revision 2, which publish has to name.
  const std::string id = change_ok("import", import_data(extraction(default_rows())))["id"];
  change_ok("review", {{"id", id}, {"revision", 1}, {"extraction", qualified(extraction(next))}});
  change_ok("publish", {{"id", id}, {"revision", 2}, {"comparisonReviewed", true}});
  // The ids come back in marker order, not in the order of `next`: next[2] is fresh[0], next[0] is
  // fresh[1] and next[1] is fresh[2].
  const auto fresh = row_ids(id);  // 12B (uncertain), A1 (npa), A2 (hors_vuvu)

  // Without lines there is nothing to refuse, even in the final check.
  EXPECT_EQ(check(request({}), true), "ok 0");
  EXPECT_EQ(check(request({line(rows[1])}), false), "ok 1");  // an older version passes the draft check…
  EXPECT_EQ(check(request({line(rows[1])}), true), validation(kCatalogueChangedMessage));  // …not the final one
  EXPECT_EQ(check(request({line(fresh[1])}), false), "ok 1");
  EXPECT_EQ(check(request({line(fresh[1])}), true), validation(kUnusableRowMessage));
  EXPECT_EQ(check(request({line(fresh[0])}), true), validation(kUnusableRowMessage));
  EXPECT_EQ(check(request({line(fresh[2])}), true), validation(kOutsideVuvuMessage));
  // A row marked hors_vuvu passes the final check only in the usage context ratp_rer. The
  // comparison is exact: capitals or a trailing space are refused like a missing context.
  json rer = request({line(fresh[2])});
  for (const char* context : {"RATP_RER", "ratp_rer "}) {
    rer["usage_context"] = context;
    EXPECT_EQ(check(rer, true), validation(kOutsideVuvuMessage)) << context;
  }
  rer["usage_context"] = "ratp_rer";
  EXPECT_EQ(check(rer, true), "ok 1");
  // The first failing line answers; an unknown row answers the storage error in both strengths.
  EXPECT_EQ(check(request({line(fresh[2]), line(fresh[1])}), true), validation(kOutsideVuvuMessage));
  EXPECT_EQ(check(request({line("no-row")}), false), kStorage);
  EXPECT_EQ(check(request({line("no-row")}), true), kStorage);
  // With no active version every line fails the final check.
  exec("UPDATE ns1_catalogs SET active_version=NULL");
  // The same request passed just above, so the refusal comes from the missing active version
  // alone.
  EXPECT_EQ(check(rer, true), validation(kCatalogueChangedMessage));

  // The checked line carries the row and its version's data, written in that order.
  auto lines = check_request_lines(*db, parsed(rer), false);
  ASSERT_TRUE(lines);
  const std::string snapshot = commands::ns1::checked_line_snapshot((*lines)[0]);
  // The order is checked on the raw text. "row" opens the snapshot although "policy" would come
  // before it alphabetically, unlike the sorted answers elsewhere.
  EXPECT_EQ(snapshot.substr(0, 15), R"({"row":{"key":")");
  const json s = json::parse(snapshot);
  EXPECT_EQ(s["version"], id);
  EXPECT_EQ(s["sha"], kFileSha);
  EXPECT_EQ(s["policy"]["external_forbidden"], true);
  EXPECT_EQ(s["source"]["number"], "MT02438");
}

// The final check refuses a row of the active version that is not qualified, or that carries an anomaly,
// whatever its marks; the draft check takes both.
TEST_F(Ns1Requests, TheFinalCheckNeedsAQualifiedRowWithoutAnomaly) {
  using commands::ns1::check_request_lines;
  auto check = [&](const std::string& row_id, bool final) -> std::string {
    auto lines = check_request_lines(*db, *protocol::ns1::request_from_value(request({line(row_id)})), final);
    if (!lines) return std::string(lines.error().code()) + " " + lines.error().message();
    return "ok " + std::to_string(lines->size());
  };
  // The two variants each differ from this accepted row by one field, so each refusal can only
  // come from that field. All three are stored in the active version, which rules out the
  // changed-catalogue refusal.
  json usable = row("k9", "B9");
  usable["qualified"] = true;
  json unqualified = usable;
  unqualified["qualified"] = false;
  json with_anomaly = usable;
  with_anomaly["anomalies"] = json::array({"cellule fusionnée"});
  const std::string a = stored_row(usable), b = stored_row(unqualified), c = stored_row(with_anomaly);
  EXPECT_EQ(check(a, true), "ok 1");
  for (const auto& id : {b, c}) {
    EXPECT_EQ(check(id, false), "ok 1") << id;
    EXPECT_EQ(check(id, true), validation(kUnusableRowMessage)) << id;
  }
}

TEST_F(Ns1Requests, Accessories) {
  // Cells 5 to 8 of the row: "2" (value), "0" (zero), "" (empty), "" (empty).
  json r = request({line(rows[1], 3)});
  // Each total is the cell times the line's quantity: "2" gives 2 × 3 = 6, "0" gives 0, and an
  // empty cell gives null rather than 0.
  json answer = read_ok("accessories", r);
  EXPECT_EQ(answer, json::parse(R"([{"board":2,"marker":"A1","page":2,"quantity":3,"values":[{"raw":"2","total":6},)"
                                R"({"raw":"0","total":0},{"raw":"","total":null},{"raw":"","total":null}]}])"));
  EXPECT_EQ(read_ok("accessories", request({})), json::array());
  // Data that is no request is refused here with another message than in save_request.
  EXPECT_EQ(read("accessories", json::object()), validation(kBadReadRequestMessage));
  as(kReader);
  EXPECT_EQ(read("accessories", r), forbidden(kReadOnlyMessage));
}

// The total of one cell of state "value" for a quantity of 3, read from rows stored as they come.
TEST_F(Ns1Requests, AccessoryTotals) {
  // A total needs state "value" or "zero" and a cell of digits, with an optional plus sign;
  // otherwise it is null. The largest number read is 4294967295, whose total 12884901885 no longer
  // fits in 32 bits. One more, 4294967296, gives null.
  struct Case {
    std::string cell;
    std::string state;
    json total;
  } cases[] = {
      {"2", "value", 6},         {"+2", "value", 6},   {"-2", "value", nullptr}, {"2.5", "value", nullptr},
      {" 2", "value", nullptr},  {"", "value", nullptr}, {"4294967295", "value", 12884901885LL},
      {"4294967296", "value", nullptr}, {"2", "uncertain", nullptr}, {"2", "not_applicable", nullptr},
      {"0", "zero", 0},          {"+", "value", nullptr},
  };
  for (const auto& c : cases) {
    json stored = row("k1", "A1");
    // Cell 5 is the first of the four accessory cells, so its result is values[0].
    stored["cells"][5] = c.cell;
    stored["states"][5] = c.state;
    const json answer = read_ok("accessories", request({line(stored_row(stored), 3)}));
    EXPECT_EQ(answer[0]["values"][0], json({{"raw", c.cell}, {"total", c.total}})) << c.cell << " " << c.state;
  }
  // A stored row shorter than the catalogue's 13 cells reads its missing cells as empty texts.
  json short_row = row("k1", "A1");
  // Six cells end at index 5, so only the first accessory has a text. Only two states are stored,
  // so that "5" has no state and its total is null too.
  short_row["cells"] = json::array({"Éclisse", "N", "A1", "", "C", "5"});
  short_row["states"] = json::array({"value", "value"});
  const json answer = read_ok("accessories", request({line(stored_row(short_row), 3)}));
  EXPECT_EQ(answer[0]["values"],
            json::parse(R"([{"raw":"5","total":null},{"raw":"","total":null},{"raw":"","total":null},)"
                        R"({"raw":"","total":null}])"));
  // With a single cell the marker, cell 2, is missing as well and reads as an empty text.
  short_row["cells"] = json::array({"Éclisse"});
  EXPECT_EQ(read_ok("accessories", request({line(stored_row(short_row), 3)}))[0]["marker"], "");
}

}  // namespace
}  // namespace unit_commands_ns1_requests
}  // namespace qv::ns1_test
