// The geo source and plan commands through the built program's ipc front, with technician and reader
// accounts.

#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "domain/encoding.hpp"
#include "support/ipc_session.hpp"

namespace unit_commands_geo_ipc {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using qv::test::find_database;
using qv::test::req;
using qv::test::TempDir;

// Runs the built program on lists of requests, checks its replies, and reads or alters the store's
// database directly between runs. The fixture creates an admin, a technician, a reader and one
// project in a temporary directory; run signs in, sends its requests in order and returns the
// replies lined up with them. That directory carries the state from one run to the next, so what
// one account stores another can read. Small builders prepare the requests and send nothing
// themselves. Refusals are mostly compared as whole lines, which fixes both the code and the exact
// message.
std::string error(const char* code, const std::string& message) { return qv::test::error_line(code, message); }

// The user names and passwords must stay equal to those SetUp gives to create_user; otherwise the
// login that run puts first is refused and the requests after it have no session.
const json kTechLogin = {{"username", "lpetit"}, {"password", "mot de passe de Léa"}};
const json kReaderLogin = {{"username", "proux"}, {"password", "mot de passe de Paul"}};

// The explicit lengths keep the zero bytes, since a string built from the bare literal would stop
// at the first one. The middle part of kPdf is 12 bytes: three binary bytes, a space, "binary" and
// the line ending. The zero, the non-text bytes and the "\r\n" would show a transfer that treats
// the file as text.
const std::string kPdf = std::string("%PDF-1.4\n") + std::string("\0\xff\x80 binary\r\n", 12) + "%%EOF\n";
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\rIHDR", 8);

class GeoIpc : public ::testing::Test {
 protected:
  // The order matters twice: the accounts are created before the technician signs in, and the
  // project is saved under that login. Its identifier is the reply at index 4, the fifth request,
  // so a request inserted earlier moves that index. The database is looked up after the run
  // because the program is what creates it.
  void SetUp() override {
    auto r = qv::test::run_ipc(dir.path(), {
        req("create_admin", {{"input", json::array({"Alice", "Martin", "admin", "un mot de passe solide"})}}),
        req("create_user", {{"input", json::array({"Léa", "Petit", "lpetit", "mot de passe de Léa", "technician", "", ""})}}),
        req("create_user", {{"input", json::array({"Paul", "Roux", "proux", "mot de passe de Paul", "reader", "", ""})}}),
        req("login", kTechLogin),
        req("save_project", {{"input", {{"name", "Poste 12"}, {"number", "N-1"}, {"status", "active"}, {"details", json::object()}}}}),
    });
    project = r.replies.at(4).at("ok").get<std::string>();
    db = find_database(dir.path() / "data");
    ASSERT_FALSE(db.empty());
  }
  // The login is added in front and its reply removed again, so replies[i] answers requests[i] as
  // the caller wrote them. The vector is taken by value because it is changed here. The login's
  // own reply is not checked, so a refused login shows up in the replies that follow.
  std::vector<json> run(const json& login, std::vector<json> requests) {
    requests.insert(requests.begin(), req("login", login));
    auto replies = qv::test::run_ipc(dir.path(), requests).replies;
    replies.erase(replies.begin());
    return replies;
  }
  // The temporary stream closes at the end of its statement, so the content is on disk before the
  // path is returned. Binary mode keeps the bytes as given, which the digest comparisons rely on.
  fs::path file(const std::string& name, const std::string& content) {
    const fs::path p = dir.path() / name;
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  json import(const fs::path& p) { return req("geo_import", {{"projectId", project}, {"path", p.string()}}); }
  // Without an expected digest the argument is left out altogether rather than sent as null, so
  // the tests cover a request that does not name it.
  json source(const std::string& id, json expected = nullptr) {
    json args = {{"projectId", project}, {"id", id}};
    if (!expected.is_null()) args["expectedSha"] = expected;
    return req("geo_source", args);
  }
  // Works on the database file itself, past the commands and their checks. Tests use it between
  // runs to count rows, or to store states the commands would refuse to write.
  std::string sql(const std::string& text) { return qv::test::sql_text(db, text); }

  TempDir dir;
  std::string project;
  fs::path db;
};

// The ipc front writes a binary reply as {"ok":{"bytes":"<Base64>"}}.
std::string decoded(const json& reply) {
  // "bytes" has to be the sole key of the reply. The checks here are EXPECT and not ASSERT because
  // a fatal assertion can only be used in a function returning void; the empty text at the end
  // then makes the caller's comparison fail.
  EXPECT_EQ(reply.at("ok").size(), 1u) << reply.dump();
  auto bytes = qv::base64_decode(reply.at("ok").at("bytes").get<std::string>());
  EXPECT_TRUE(bytes);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

TEST_F(GeoIpc, ImportedSourceReadsBackByteIdenticalAndIsStoredOnce) {
  const fs::path pdf = file("Plan.PDF", kPdf);
  const fs::path again = file("Autre nom.pdf", kPdf);
  // The second import has the first one's bytes under another name: it gets the same id back but
  // is answered with its own name. The third is PNG content behind a ".jpg" name. The last two
  // share three bytes, yet "jpg" and "jpeg" count as different kinds and therefore get separate
  // ids.
  auto r = run(kTechLogin, {import(pdf), import(again), import(file("scan.jpg", kPng)), import(file("a.jpg", "\xff\xd8\xff")),
                            import(file("a.jpeg", "\xff\xd8\xff"))});
  const json first = r[0].at("ok");
  const std::string hash = qv::sha256_hex(kPdf);
  // Parsing the expected text and dumping it again puts both sides in the same key order, so this
  // comparison is about the values. "Plan.PDF" keeps its capitals as a name while its kind is
  // "pdf".
  EXPECT_EQ(r[0].dump(), json::parse(R"({"ok":{"id":")" + first.at("id").get<std::string>() +
                                     R"(","name":"Plan.PDF","hash":")" + hash + R"(","kind":"pdf","size":)" +
                                     std::to_string(kPdf.size()) + "}}")
                             .dump());
  // The order of the reply's keys is part of its form.
  EXPECT_EQ(qv::test::run_ipc(dir.path(), {req("login", kTechLogin), import(pdf)}).lines[1],
            R"({"ok":{"id":")" + first.at("id").get<std::string>() + R"(","name":"Plan.PDF","hash":")" + hash +
                R"(","kind":"pdf","size":)" + std::to_string(kPdf.size()) + "}}");
  EXPECT_EQ(r[1].at("ok").at("id"), first.at("id"));
  EXPECT_EQ(r[1].at("ok").at("name"), "Autre nom.pdf");
  EXPECT_EQ(r[2].dump(), error("Validation", "Le contenu ne correspond pas au format annoncé."));
  EXPECT_NE(r[3].at("ok").at("id"), r[4].at("ok").at("id"));
  // The accepted imports leave three rows, one for each digest and kind. The PDF row still has the
  // name of its first import, though later imports of the same bytes were answered under other
  // names.
  EXPECT_EQ(sql("SELECT group_concat(kind||':'||name, ',') FROM (SELECT * FROM geo_sources ORDER BY kind)"),
            "jpeg:a.jpeg,jpg:a.jpg,pdf:Plan.PDF");

  const std::string id = first.at("id");
  // A reader may read sources. Giving no digest and giving the right one return the same bytes; a
  // digest that differs from the source's and an id the project does not hold are refused with
  // different messages.
  auto read = run(kReaderLogin, {source(id), source(id, hash), source(id, hash.substr(0, 63) + "0"),
                                 source("00000000-0000-4000-8000-000000000000")});
  EXPECT_EQ(decoded(read[0]), kPdf);
  EXPECT_EQ(decoded(read[1]), kPdf);
  EXPECT_EQ(read[2].dump(), error("Validation", "L’intégrité de la source ne peut pas être confirmée."));
  EXPECT_EQ(read[3].dump(), error("Validation", "Source inaccessible dans ce chantier."));
}

TEST_F(GeoIpc, RefusedImportsWriteNothing) {
  auto r = run(kReaderLogin, {import(file("Plan.pdf", kPdf))});
  EXPECT_EQ(r[0].dump(), error("Forbidden", "Le compte lecteur est en consultation seule."));
  // The extension is judged before the file is looked for: "absent.txt" and "absent" are refused
  // for their format, "absent.pdf" because it cannot be reached. An empty file has no signature to
  // match, so it gets the same answer as PNG bytes named ".jpeg".
  r = run(kTechLogin, {
      import(dir.path() / "absent.txt"),
      import(dir.path() / "absent"),
      import(dir.path() / "absent.pdf"),
      import(file("vide.png", "")),
      import(file("scan.jpeg", kPng)),
      req("geo_import", {{"projectId", "00000000-0000-4000-8000-000000000000"}, {"path", file("p.pdf", kPdf).string()}}),
  });
  EXPECT_EQ(r[0].dump(), error("Validation", "Choisissez un PDF, PNG, JPEG ou XLSX."));
  EXPECT_EQ(r[1].dump(), error("Validation", "Choisissez un PDF, PNG, JPEG ou XLSX."));
  EXPECT_EQ(r[2].dump(), error("Validation", "Fichier inaccessible."));
  EXPECT_EQ(r[3].dump(), error("Validation", "Le contenu ne correspond pas au format annoncé."));
  EXPECT_EQ(r[4].dump(), error("Validation", "Le contenu ne correspond pas au format annoncé."));
  EXPECT_TRUE(r[5].contains("error"));
  // The count covers both runs, so the reader's refused import and the technician's six left no
  // row behind.
  EXPECT_EQ(sql("SELECT count(*) FROM geo_sources"), "0");
}

TEST_F(GeoIpc, AChosenFileIsReadThroughItsLinkAndAFifoIsRefusedAtOnce) {
  // Opening a FIFO for reading would wait for a writer for ever, holding the store meanwhile.
  const fs::path fifo = dir.path() / "tube.pdf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path to_fifo = dir.path() / "vers-tube.pdf";
  fs::create_symlink(fifo, to_fifo);
  // What the user points at through a link is read; a file nobody may open, even root (write-only for its
  // owner), is inaccessible, not a failed read.
  const fs::path to_plan = dir.path() / "lien.pdf";
  fs::create_symlink(file("Plan.pdf", kPdf), to_plan);
  const fs::path to_closed = dir.path() / "ferme.pdf";
  fs::create_symlink("/proc/sys/vm/drop_caches", to_closed);
  // "casse.pdf" is never created and stands for a plain missing path. The good link comes last on
  // purpose: an answer to it also shows that the FIFO requests did not hold up the session.
  auto r = run(kTechLogin, {import(fifo), import(to_fifo), import(to_closed), import(dir.path() / "casse.pdf"),
                            import(to_plan)});
  EXPECT_EQ(r[0].dump(), error("Validation", "Fichier inaccessible."));
  EXPECT_EQ(r[1].dump(), error("Validation", "Fichier inaccessible."));
  EXPECT_EQ(r[2].dump(), error("Validation", "Fichier inaccessible."));
  EXPECT_EQ(r[3].dump(), error("Validation", "Fichier inaccessible."));
  ASSERT_TRUE(r[4].contains("ok")) << r[4].dump();
  // The source takes the name of the link the user chose, not "Plan.pdf", the name of the file
  // behind it.
  EXPECT_EQ(r[4].at("ok").at("name"), "lien.pdf");
  EXPECT_EQ(r[4].at("ok").at("size"), kPdf.size());
}

TEST_F(GeoIpc, OversizedSourceIsRefusedAtOneByteOver) {
  // The file starts with "%PDF-" so that its content passes as a PDF and its size is what decides.
  // The inner block closes the stream before the resizing, which fills the rest with zero bytes.
  const fs::path big = dir.path() / "big.pdf";
  {
    std::ofstream f(big, std::ios::binary);
    f << "%PDF-";
  }
  fs::resize_file(big, 100'000'001);
  auto r = run(kTechLogin, {import(big)});
  EXPECT_EQ(r[0].dump(), error("Validation", "La source dépasse 100 Mo."));
  // Shrinking by one byte gives exactly 100,000,000, which is accepted: the limit itself is
  // allowed.
  fs::resize_file(big, 100'000'000);
  r = run(kTechLogin, {import(big)});
  EXPECT_EQ(r[0].at("ok").at("size"), 100'000'000);
}

TEST_F(GeoIpc, AlteredStoredBytesCanNoLongerBeRead) {
  auto r = run(kTechLogin, {import(file("Plan.pdf", kPdf))});
  const std::string id = r[0].at("ok").at("id");
  // Only the bytes change; the digest recorded at import stays. The request below sends no
  // expected digest, so the refusal has to come from comparing the stored bytes with the stored
  // digest.
  sql("UPDATE geo_sources SET bytes=CAST('%PDF-changed' AS BLOB)");
  r = run(kTechLogin, {source(id)});
  EXPECT_EQ(r[0].dump(), error("Validation", "L’intégrité de la source ne peut pas être confirmée."));
}

TEST_F(GeoIpc, ListLeavesDeletedPlansOutNewestFirst) {
  // Each row has the plan's id both in its own column and in the document. The extra text is
  // pasted in after the id, so it must begin with its own comma.
  auto plan = [&](const char* id, const std::string& extra, const char* at) {
    return "INSERT INTO geo_plans VALUES('" + std::string(id) + "','" + project + "',1,'{\"id\":\"" + id + "\"" +
           extra + "}','" + at + "');";
  };
  // The five rows cover the forms "deleted" can take. Absent, false and null leave a plan listed,
  // while true and 1 hide it. The dates are not in the order of the ids, so b (March), e
  // (February), a (January) can only come from sorting by time.
  sql(plan("a", "", "2026-01-01T00:00:00Z") + plan("b", ",\"deleted\":false", "2026-03-01T00:00:00Z") +
      plan("c", ",\"deleted\":true", "2026-04-01T00:00:00Z") + plan("d", ",\"deleted\":1", "2026-05-01T00:00:00Z") +
      plan("e", ",\"deleted\":null", "2026-02-01T00:00:00Z"));
  auto r = run(kReaderLogin, {req("geo_list", {{"projectId", project}}),
                              req("geo_list", {{"projectId", "00000000-0000-4000-8000-000000000000"}})});
  ASSERT_TRUE(r[0].contains("ok")) << r[0];
  std::vector<std::string> ids;
  for (const auto& p : r[0].at("ok").at("items")) ids.push_back(p.at("id"));
  EXPECT_EQ(ids, (std::vector<std::string>{"b", "e", "a"}));
  EXPECT_EQ(r[0].at("ok").at("unreadable"), json::array());
  EXPECT_TRUE(r[1].contains("error"));

  // A plan that does not read is named; the others are listed.
  sql("UPDATE geo_plans SET document_json='{\"id\":' WHERE id='a'");
  r = run(kTechLogin, {req("geo_list", {{"projectId", project}})});
  EXPECT_EQ(r[0].at("ok").at("items").size(), 2u) << r[0];
  EXPECT_EQ(r[0].at("ok").at("unreadable"), json::array({{{"id", "a"}, {"refusal", "Plan illisible."}}}));
}

// x2 and y2 sit at -100,000 and 100,000, and plans built from this are accepted, so those ends are
// allowed; the rule test further down gets 100000.5 refused.
json object(const char* id, const char* kind, const char* decision = "pending") {
  return {{"id", id}, {"kind", kind}, {"decision", decision}, {"label", ""}, {"x", 0}, {"y", 1.5}, {"x2", -100000},
          {"y2", 100000}, {"dx", 0}, {"dy", 0}, {"evidence", json::array()}};
}

// A valid new plan, at revision 0. Tests edit its objects by position: index 0 is the accepted
// track "t", index 1 the pending signal "s" attached to it, so their order must stay. "PK 12+345"
// agrees with pkMetres, 12 kilometres and 345 metres making 12345. "centre" is a field that the
// save has to hand back unchanged.
json plan_of(const std::string& project, const std::string& source) {
  json track = object("t", "track", "accepted");
  track["pk"] = "PK 12+345";
  track["pkMetres"] = 12345;
  track["evidence"] = json::array({{{"sourceId", source}, {"page", 1}}});
  json signal = object("s", "signal");
  signal["trackId"] = "t";
  return {{"schema", 1}, {"id", "p1"}, {"projectId", project}, {"name", "Situation nord"}, {"shared", false},
          {"revision", 0}, {"objects", json::array({track, signal})}, {"sources", json::array()},
          {"centre", "libre"}};
}

// The operation identifier is what makes a request repeatable: the same plan under the same
// identifier gets the first answer again, and another plan under it is refused.
json save(json plan, const std::string& operation) {
  return req("geo_save", {{"plan", std::move(plan)}, {"operationId", operation}});
}

json remove(const std::string& project, const char* id, std::int64_t revision, const char* name, const char* op) {
  return req("geo_delete", {{"projectId", project}, {"id", id}, {"expectedRevision", revision}, {"expectedName", name},
                            {"operationId", op}});
}

TEST_F(GeoIpc, PlanIsSavedReplayedListedAndDeletedOnce) {
  const std::string source = run(kTechLogin, {import(file("Plan.pdf", kPdf))})[0].at("ok").at("id");
  const json plan = plan_of(project, source);
  json other = plan;
  other["id"] = "p2";
  // The four saves run in order on an empty store. The first creates the plan, the second repeats
  // it and gets the same answer. The third still says revision 0 under a new operation, so it
  // collides with the existing plan. The last reuses "op1" for another plan; as it is refused,
  // "p2" never exists, which the deletions below count on.
  auto r = run(kTechLogin, {save(plan, "op1"), save(plan, "op1"), save(plan, "op2"), save(other, "op1")});
  const json first = r[0].at("ok");
  EXPECT_EQ(first.at("revision"), 1);
  EXPECT_EQ(first.at("author"), "Léa Petit");
  EXPECT_EQ(first.at("centre"), "libre");
  EXPECT_EQ(r[1].at("ok"), first);
  EXPECT_EQ(r[2].dump(), error("Validation", "Ce plan existe déjà. Rechargez-le."));
  EXPECT_EQ(r[3].dump(), error("Validation", "Opération déjà utilisée."));

  // Starting from the reply gives the draft revision 1. "op3" is accepted and moves the stored
  // plan to 2; "op4" sends the same draft, still at 1, and is in conflict.
  json renamed = first;
  renamed["name"] = "Situation sud";
  r = run(kTechLogin, {save(renamed, "op3"), save(renamed, "op4"), save(plan, "op1")});
  EXPECT_EQ(r[0].at("ok").at("revision"), 2);
  EXPECT_EQ(r[1].dump(), error("Validation", "Conflit de révision : conservez votre brouillon et rechargez le plan."));
  EXPECT_EQ(r[2].at("ok"), first);  // a repeated request answers what it stored first
  EXPECT_EQ(sql("SELECT revision||json_extract(document_json,'$.name') FROM geo_plans"), "2Situation sud");

  r = run(kReaderLogin, {req("geo_list", {{"projectId", project}}), save(renamed, "op9"),
                         remove(project, "p1", 2, "Situation sud", "del")});
  EXPECT_EQ(r[0].at("ok").at("items").size(), 1u);
  EXPECT_EQ(r[1].dump(), error("Forbidden", "Le compte lecteur est en consultation seule."));
  EXPECT_EQ(r[2].dump(), error("Forbidden", "Le compte lecteur est en consultation seule."));

  // The first six deletions fail one after another on the name, the revision, a revision of 0, a
  // blank name, an empty operation and an unknown plan. Five of them carry "del", and the seventh
  // still succeeds with it, so a refused request does not use up its operation identifier.
  r = run(kTechLogin, {
      remove(project, "p1", 2, "Situation nord", "del"),
      remove(project, "p1", 1, "Situation sud", "del"),
      remove(project, "p1", 0, "Situation sud", "del"),
      remove(project, "p1", 2, "   ", "del"),
      remove(project, "p1", 2, "Situation sud", ""),
      remove(project, "p2", 2, "Situation sud", "del"),
      remove(project, "p1", 2, "Situation sud", "del"),
      remove(project, "p1", 2, "Situation sud", "del"),
      remove(project, "p1", 2, "Situation sud", "del2"),
      remove(project, "p1", 2, "Autre", "del"),
      save(renamed, "op1"),
      save(renamed, "op5"),
      req("geo_list", {{"projectId", project}}),
  });
  EXPECT_EQ(r[0].dump(), error("Validation", "Le nom de la situation a changé. Rechargez-la et confirmez à nouveau."));
  EXPECT_EQ(r[1].dump(),
            error("Validation", "La situation a changé depuis son ouverture. Rechargez-la avant de la supprimer."));
  EXPECT_EQ(r[2].dump(), error("Validation", "Demande de suppression invalide."));
  EXPECT_EQ(r[3].dump(), error("Validation", "Demande de suppression invalide."));
  EXPECT_EQ(r[4].dump(), error("Validation", "Demande de suppression invalide."));
  EXPECT_EQ(r[5].dump(), error("Validation", "Situation introuvable dans ce chantier."));
  // The deletion is one more revision, 2 becoming 3, and keeps the objects in the document it
  // leaves.
  const json tomb = r[6].at("ok");
  EXPECT_EQ(tomb.at("deleted"), true);
  EXPECT_EQ(tomb.at("archived"), true);
  EXPECT_EQ(tomb.at("revision"), 3);
  EXPECT_EQ(tomb.at("deletedAt"), tomb.at("updatedAt"));
  EXPECT_EQ(tomb.at("objects"), first.at("objects"));
  EXPECT_EQ(r[7].at("ok"), tomb);
  EXPECT_EQ(r[8].at("ok"), tomb);  // already deleted: the tombstone, nothing written
  // "del" now belongs to the deletion of "Situation sud". The same identifier with the name
  // "Autre" is a different request, and is refused even though the plan is already gone.
  EXPECT_EQ(r[9].dump(),
            error("Validation", "Cet identifiant d’opération a déjà été utilisé pour une autre demande."));
  const std::string gone =
      "Cette situation a été supprimée. Rechargez la liste ; une ancienne copie ne peut pas la rétablir.";
  // "op1" was answered with its first result while the plan existed. Once the plan is deleted the
  // same request is refused, so an old saved answer cannot pass for a living plan.
  EXPECT_EQ(r[10].dump(), error("Validation", gone));
  EXPECT_EQ(r[11].dump(), error("Validation", gone));
  EXPECT_EQ(r[12].at("ok").at("items"), json::array());
  // Three history rows for the whole test: the repeated requests, the refused ones and the second
  // deletion under "del2" added none. The audit events below follow the same count.
  EXPECT_EQ(sql("SELECT group_concat(operation_id||':'||revision, ',') FROM (SELECT * FROM geo_plan_history_packed ORDER BY "
                "revision)"),
            "op1:1,op3:2,del:3");
  EXPECT_EQ(sql("SELECT group_concat(action, ',') FROM (SELECT action FROM audit_events WHERE entity_type='geo_plan' "
                "ORDER BY rowid)"),
            "geo_plan_saved,geo_plan_saved,geo_plan_deleted");
}

TEST_F(GeoIpc, EverySaveTimeRuleAnswersItsOwnMessage) {
  const std::string source = run(kTechLogin, {import(file("Plan.pdf", kPdf))})[0].at("ok").at("id");
  const json base = plan_of(project, source);
  using Edit = std::function<void(json&)>;
  // Each edit is applied to a fresh copy of the accepted plan, so one departure explains one
  // message. Numbers are checked by type as well as value: 1.0 is refused as a schema or a
  // revision and 12345.0 as metres. The 10,001 objects are plain zeros, yet the answer is the
  // count's, so the count is judged before the elements. "12+34" is refused because it does not
  // give the 12345 stored beside it.
  const std::vector<std::pair<Edit, std::string>> cases = {
      {[](json& p) { p["schema"] = 1.0; }, "Nom ou version de plan invalide."},
      {[](json& p) { p.erase("id"); }, "Identité du plan absente."},
      {[](json& p) { p["id"] = std::string(81, 'a'); }, "Nom ou version de plan invalide."},
      {[](json& p) { p["name"] = 3; }, "Champ du plan absent."},
      {[](json& p) { p["name"] = " \t"; }, "Nom ou version de plan invalide."},
      {[](json& p) { p["name"] = std::string(201, 'n'); }, "Nom ou version de plan invalide."},
      {[](json& p) { p["deleted"] = true; }, "Utilisez l’action Supprimer pour retirer cette situation."},
      {[](json& p) { p["shared"] = true; }, "Le partage nécessite un profil Quentrovia Cloud. Le plan reste local."},
      {[](json& p) { p["siteId"] = "ailleurs"; }, "Le rattachement doit appartenir au même chantier."},
      {[](json& p) { p.erase("objects"); }, "Limite de 10 000 objets."},
      {[](json& p) { p["objects"] = json::array(); for (int i = 0; i < 10'001; ++i) p["objects"].push_back(0); },
       "Limite de 10 000 objets."},
      {[](json& p) { p["objects"][1]["id"] = ""; }, "Identité manquante."},
      {[](json& p) { p["objects"][1]["id"] = "t"; }, "Identité dupliquée."},
      {[](json& p) { p["objects"][1]["kind"] = "Signal"; }, "Type ou décision invalide."},
      {[](json& p) { p["objects"][1]["decision"] = "done"; }, "Type ou décision invalide."},
      {[](json& p) { p["objects"][1]["label"] = std::string(301, 'l'); }, "Libellé invalide."},
      {[](json& p) { p["objects"][1].erase("dy"); }, "Coordonnée invalide."},
      {[](json& p) { p["objects"][1]["x"] = 100000.5; }, "Coordonnée invalide."},
      {[](json& p) { p["objects"][0]["pkMetres"] = 1'000'000'000; }, "PK invalide : mètres entiers attendus."},
      {[](json& p) { p["objects"][0]["pkMetres"] = -1; }, "PK invalide : mètres entiers attendus."},
      {[](json& p) { p["objects"][0]["pkMetres"] = 12345.0; }, "PK invalide : mètres entiers attendus."},
      {[](json& p) { p["objects"][0]["pk"] = "12+34"; }, "Le PK normalisé ne correspond pas à sa valeur saisie."},
      {[](json& p) { p["objects"][1]["installationId"] = "x"; }, "Le rattachement doit appartenir au même chantier."},
      {[](json& p) { p["objects"][1]["to"] = "nulle-part"; }, "Rattachement absent du plan."},
      {[](json& p) { p["objects"][1]["kind"] = "connection"; p["objects"][1]["decision"] = "accepted";
                     // The signal's track link is removed and "from" is filled in, so the missing
                     // "to" is the one thing left to refuse on an accepted connection.
                     p["objects"][1].erase("trackId"); p["objects"][1]["from"] = "t"; },
       "Confirmez les deux ports du raccordement."},
      {[](json& p) { p["objects"][0]["kind"] = "connection"; p["objects"][0]["from"] = "s";
                     // Once "t" is a connection, the signal's trackId no longer names a track.
                     // Both ports are filled in because "t" is an accepted object, and the rule on
                     // ports would otherwise apply to it as well.
                     p["objects"][0]["to"] = "s"; },
       "Voie de rattachement invalide."},
      {[](json& p) { p["objects"][1].erase("evidence"); }, "Preuves absentes."},
      {[](json& p) { p["objects"][1]["evidence"] = json::array({json::object()}); }, "Source absente."},
      {[](json& p) { p["objects"][1]["evidence"] = json::array({{{"sourceId", "00000000-0000-4000-8000-000000000000"}}}); },
       "Source d’un autre chantier ou indisponible."},
      {[](json& p) { p["revision"] = -1; }, "Révision absente."},
      {[](json& p) { p["revision"] = 1.0; }, "Révision absente."},
  };
  std::vector<json> requests;
  for (const auto& [edit, message] : cases) {
    json p = base;
    edit(p);
    // All of them share the operation "op". That works because a refused save leaves the
    // identifier free; an accepted one would turn the following messages into "already used".
    requests.push_back(save(p, "op"));
  }
  json epi = base;  // an "epi-" shape may hang on a connection; a plain signal may not
  epi["objects"][0]["kind"] = "connection";
  epi["objects"][0]["from"] = "s";
  epi["objects"][0]["to"] = "s";
  epi["objects"][1]["shape"] = "epi-12";
  epi["objects"][1]["to"] = 7;  // not a text: not examined
  // The plan is the one accepted on the next line, so the refusal is due to the 101 characters of
  // the operation identifier alone.
  requests.push_back(save(epi, std::string(101, 'o')));
  requests.push_back(save(epi, "ok"));
  auto r = run(kTechLogin, requests);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(r[i].dump(), error("Validation", cases[i].second)) << i;
  }
  EXPECT_EQ(r[cases.size()].dump(), error("Validation", "Opération invalide."));
  EXPECT_EQ(r[cases.size() + 1].at("ok").at("revision"), 1);
  EXPECT_EQ(sql("SELECT count(*) FROM geo_plan_history_packed"), "1");
}

// A discarded JSON value stands for "no value argument". Null cannot play that part, because one
// test has to send an explicit null.
json cache(const std::string& project, const std::string& key, json value = json(json::value_t::discarded)) {
  json args = {{"projectId", project}, {"key", key}};
  if (!value.is_discarded()) args["value"] = std::move(value);
  return req("geo_cache", args);
}

TEST_F(GeoIpc, CacheKeepsOneValuePerKeyAndRefusesTheReservedKeys) {
  std::string two_byte_key;
  for (int i = 0; i < 250; ++i) two_byte_key += "é";
  const std::string big(8'000'000 - 2, 'v');  // with its quotes, exactly the limit
  // The requests build on one another. The first stores a value that the next two read back, an
  // explicit null behaving like no value at all. The accented key is 250 characters and 500 bytes,
  // and one more letter is refused. "big" is stored at exactly 8,000,000 characters with its
  // quotes; the attempt at 8,000,001 fails, and the read after it must still find the earlier
  // value.
  auto r = run(kTechLogin, {
      cache(project, "", json{{"b", 1}, {"a", 2}}),
      cache(project, ""),
      cache(project, "", nullptr),
      cache(project, "absent"),
      cache(project, two_byte_key, 1),
      cache(project, two_byte_key + "x", 1),
      cache(project, "private-document-pages-1:doc", json::array()),
      cache(project, R"(["geo-vision-1","abc",3])", json::array()),
      cache(project, "big", big),
      cache(project, "big", big + "v"),
      cache(project, "big"),
      cache(project, R"(["geo-vision-2","abc",3])", json::array()),
  });
  EXPECT_EQ(r[0].dump(), R"({"ok":null})");
  EXPECT_EQ(r[1].dump(), R"({"ok":{"a":2,"b":1}})");
  EXPECT_EQ(r[2], r[1]);
  // A key that holds nothing answers null, which is also what a successful write answers, so this
  // reply is no error.
  EXPECT_EQ(r[3].dump(), R"({"ok":null})");
  EXPECT_EQ(r[4].dump(), R"({"ok":null})");
  EXPECT_EQ(r[5].dump(), error("Validation", "Clé d’analyse invalide."));
  EXPECT_EQ(r[6].dump(), error("Validation", "Clé d’analyse invalide."));
  EXPECT_EQ(r[7].dump(), error("Validation", "Clé d’analyse invalide."));
  EXPECT_EQ(r[8].dump(), R"({"ok":null})");
  EXPECT_EQ(r[9].dump(), error("Validation", "Analyse trop volumineuse."));
  EXPECT_EQ(r[10].at("ok").get<std::string>().size(), big.size());
  EXPECT_EQ(r[11].dump(), error("Validation", "Clé d’analyse invalide."));
  // The empty key is a real entry and sorts first, hence the comma at the start of the expected
  // text. None of the refused keys appears.
  EXPECT_EQ(sql("SELECT group_concat(cache_key, ',') FROM (SELECT cache_key FROM geo_analysis_cache ORDER BY 1)"),
            ",big," + two_byte_key);

  // A key that the command refuses to write can still be read, so its row is put in directly. The
  // value under the empty key is replaced by broken JSON, which must give a message of its own
  // rather than pass for an absent value.
  sql("INSERT INTO geo_analysis_cache VALUES('" + project + "','private-document-pages-1:doc','[1]');"
      "UPDATE geo_analysis_cache SET result_json='{' WHERE cache_key=''");
  r = run(kReaderLogin, {cache(project, "private-document-pages-1:doc"), cache(project, ""), cache(project, "x", 1)});
  EXPECT_EQ(r[0].dump(), R"({"ok":[1]})");
  EXPECT_EQ(r[1].dump(), error("Validation", "Cache invalide."));
  EXPECT_EQ(r[2].dump(), error("Forbidden", "Le compte lecteur est en consultation seule."));
}

TEST_F(GeoIpc, WorkbookSourceIsOpenedOnlyWhenItsDigestHolds) {
  // Two bytes are enough for the import's check; the archive itself is refused when opened.
  auto r = run(kTechLogin, {import(file("classeur.xlsx", "PK"))});
  const std::string id = r[0].at("ok").at("id");
  const std::string hash = r[0].at("ok").at("hash");
  // The three answers show the order of the checks: with the right digest the command goes on to
  // open the archive and fails there, with another digest it stops before opening it, and an
  // unknown id is refused as a source.
  r = run(kReaderLogin, {req("geo_xlsx", {{"projectId", project}, {"id", id}, {"expectedSha", hash}}),
                         req("geo_xlsx", {{"projectId", project}, {"id", id}, {"expectedSha", std::string(64, '0')}}),
                         req("geo_xlsx", {{"projectId", project}, {"id", "inconnu"}})});
  EXPECT_EQ(r[0].dump(), error("Validation", "Classeur illisible."));
  EXPECT_EQ(r[1].dump(), error("Validation", "L’intégrité de la source ne peut pas être confirmée."));
  EXPECT_EQ(r[2].dump(), error("Validation", "Source inaccessible dans ce chantier."));
}

}  // namespace

namespace {

// A plan that also passes the replication check: UUID identities, every replicated field, and a source
// descriptor for each source its evidence cites.
json replicable_plan(const std::string& project, const json& source) {
  // The source argument is the whole reply of an import. Its id goes into the evidence and the
  // reply itself becomes the descriptor, so the two agree by construction.
  json plan = plan_of(project, source.at("id"));
  plan["id"] = "44444444-4444-4444-8444-444444444444";
  plan["shared"] = true;
  plan["archived"] = false;
  for (const char* key : {"layers", "locked", "warnings", "coverage"}) plan[key] = json::array();
  for (json& object : plan["objects"]) {
    object["warnings"] = json::array();
    object["axis"] = "V1";
    // The track already has a "pk" that matches its metres and must keep it; the signal has none
    // and gets an empty one.
    if (!object.contains("pk")) object["pk"] = "";
    object["hidden"] = false;
  }
  plan["sources"] = json::array({source});
  return plan;
}

}  // namespace

TEST_F(GeoIpc, SharedPlanQueuesTheChunksOfItsSourcesBeforeItself) {
  // 600,000 bytes: chunks of 262,144, 262,144 and 75,712 bytes.
  std::string big = "%PDF-1.7\n";
  // The letters repeat every 26 bytes, which does not divide the chunk length, so the chunks
  // differ: the second begins with "d" and the third with "p". Swapped or repeated chunks would
  // therefore change the file rebuilt below.
  for (std::size_t i = 0; big.size() < 600'000; ++i) big += static_cast<char>('a' + i % 26);
  const json source = run(kTechLogin, {import(file("Ligne.pdf", big))})[0].at("ok");
  const json plan = replicable_plan(project, source);

  // Unbound, a shared plan cannot be saved at all; once bound, it queues in order.
  auto r = run(kTechLogin, {save(plan, "op0")});
  EXPECT_EQ(r[0].dump(), error("Validation", "Le partage nécessite un profil Quentrovia Cloud. Le plan reste local."));
  // The binding, the access state and a grant for this project are written directly into their
  // tables. Without them the shared plan stays refused, as "op0" just was.
  sql("INSERT INTO cloud_profile_binding VALUES(1,'prod','iss','sub','55555555-5555-4555-8555-555555555555',"
      "'66666666-6666-4666-8666-666666666666','dev');"
      "INSERT INTO project_access_state VALUES(1,1,0,4102444800,1);"
      "INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,expires_at) VALUES('" +
      project + "',1,1,0,4102444800);");
  json private_plan = plan;
  private_plan["id"] = "55555555-5555-4555-8555-555555555555";
  private_plan["shared"] = false;
  // The private plan cites the same source and is saved first, but it queues nothing: the outbox
  // checked below has a single geo_plan, and the chunks come with the shared one.
  r = run(kTechLogin, {save(private_plan, "op1"), save(plan, "op2")});
  ASSERT_TRUE(r[0].contains("ok")) << r[0];
  ASSERT_TRUE(r[1].contains("ok")) << r[1];
  // Base64 of 262,144 bytes is 349,528 characters; of 75,712 bytes, 100,952.
  EXPECT_EQ(sql("SELECT group_concat(kind, ',') FROM (SELECT * FROM sync_outbox ORDER BY sequence)"),
            "geo_source,geo_source,geo_source,geo_plan");
  EXPECT_EQ(sql("SELECT group_concat(json_extract(request_json,'$.payload.data.index')||':'||"
                "length(json_extract(request_json,'$.payload.data.data')), ',') FROM (SELECT * FROM sync_outbox "
                "WHERE kind='geo_source' ORDER BY sequence)"),
            "0:349528,1:349528,2:100952");
  // Each operation depends on the one queued just before it; the first on nothing of this project.
  EXPECT_EQ(sql("SELECT count(*) FROM sync_outbox a JOIN sync_outbox b ON b.sequence=a.sequence+1 "
                "WHERE json_extract(b.request_json,'$.dependency')=a.operation_id"),
            "3");
  // The plan was sent at revision 0. What is queued is the document as saved, at revision 1.
  EXPECT_EQ(sql("SELECT json_extract(request_json,'$.payload.data.document.revision') FROM sync_outbox "
                "WHERE kind='geo_plan'"),
            "1");

  // Reassembled, the chunks are the file.
  std::string joined;
  // Each chunk is Base64 of its own and is decoded before joining. 262,144 is not a multiple of 3,
  // so the first two texts end in padding and could not simply be put end to end.
  for (int i = 0; i < 3; ++i) {
    auto bytes = qv::base64_decode(sql("SELECT json_extract(request_json,'$.payload.data.data') FROM sync_outbox "
                                       "WHERE kind='geo_source' AND json_extract(request_json,'$.payload.data.index')=" +
                                       std::to_string(i)));
    ASSERT_TRUE(bytes);
    joined.append(bytes->begin(), bytes->end());
  }
  EXPECT_EQ(joined, big);

  // A second save queues the plan alone, after the previous plan operation; a deletion likewise.
  json saved = r[1].at("ok");
  r = run(kTechLogin, {save(saved, "op3")});
  ASSERT_TRUE(r[0].contains("ok")) << r[0];
  // The save just above took the plan from revision 1 to 2, which is what the deletion must
  // expect. It is queued as a further geo_plan whose document is marked deleted, not as another
  // kind of operation.
  r = run(kTechLogin, {remove(project, "44444444-4444-4444-8444-444444444444", 2, "Situation nord", "op4")});
  ASSERT_TRUE(r[0].contains("ok")) << r[0];
  EXPECT_EQ(sql("SELECT group_concat(kind, ',') FROM (SELECT * FROM sync_outbox ORDER BY sequence)"),
            "geo_source,geo_source,geo_source,geo_plan,geo_plan,geo_plan");
  EXPECT_EQ(sql("SELECT json_extract(request_json,'$.payload.data.document.deleted') FROM sync_outbox "
                "ORDER BY sequence DESC LIMIT 1"),
            "1");

  // Chunks whose operations were all superseded (withdrawn by a repair) are unknown again: the next shared
  // plan over the file queues them once more, before itself.
  sql("UPDATE sync_outbox SET status='superseded' WHERE kind='geo_source'");
  json again = plan;
  again["id"] = "99999999-9999-4999-8999-999999999999";
  r = run(kTechLogin, {save(again, "op4b")});
  ASSERT_TRUE(r[0].contains("ok")) << r[0];
  // The first six rows are the three chunks, the two saves and the deletion, so anything above
  // sequence 6 was queued by "op4b".
  EXPECT_EQ(sql("SELECT group_concat(kind||':'||status, ',') FROM (SELECT * FROM sync_outbox WHERE sequence>6 ORDER "
                "BY sequence)"),
            "geo_source:pending,geo_source:pending,geo_source:pending,geo_plan:pending");

  // Refusals roll the save back: a plan the platform would refuse, a source whose bytes changed, a source
  // missing from the project.
  json other = plan;
  other["id"] = "66666666-6666-4666-8666-666666666666";
  // The two refusals differ. "unlisted" cites a source in its evidence without describing it,
  // which makes the data invalid; "missing" describes a second source whose id has no row in the
  // store, and that ends as a storage error.
  json unlisted = other;
  unlisted["sources"] = json::array();
  json missing = other;
  missing["sources"].push_back(source);
  missing["sources"][1]["id"] = "77777777-7777-4777-8777-777777777777";
  r = run(kTechLogin, {save(unlisted, "op5"), save(missing, "op6")});
  EXPECT_EQ(r[0].dump(), error("Validation", "Données de synchronisation invalides ; saisie conservée."));
  EXPECT_EQ(r[1].at("error").at("code"), "Storage") << r[1];
  sql("UPDATE geo_sources SET bytes=CAST('%PDF-1.7 changed' AS BLOB)");
  r = run(kTechLogin, {save(other, "op7")});
  EXPECT_EQ(r[0].dump(), error("Validation", "Données de synchronisation invalides ; saisie conservée."));
  // Six operations from the first part and four from "op4b" make 10. The three plans are the
  // private one, the deleted one, whose row remains, and the one saved by "op4b"; the refused
  // saves added to neither table.
  EXPECT_EQ(sql("SELECT count(*) FROM sync_outbox"), "10");
  EXPECT_EQ(sql("SELECT count(*) FROM geo_plans"), "3");
}

namespace {

// Size 1 is not the length of the stored file, yet version v1 is imported below, so the import
// does not hold the file to that size. What must be right is the digest and the kind.
json document_version(const char* id, const char* kind, const std::string& hash, const std::string& name) {
  return {{"id", id}, {"sourceId", "88888888-8888-4888-8888-888888888888"}, {"hash", hash}, {"name", name},
          {"kind", kind}, {"size", 1}, {"indice", "B"}, {"date", "2026-03-01"}, {"uploadedBy", "u"},
          {"uploadedByName", "Léa Petit"}, {"uploadedAt", "2026-03-01T08:00:00Z"}};
}

}  // namespace

TEST_F(GeoIpc, DocumentVersionBecomesASourceOnlyFromTheInputDataAndWhenItsFileIsHere) {
  const json stored = run(kTechLogin, {import(file("Plan.pdf", kPdf))})[0].at("ok");
  const std::string hash = qv::sha256_hex(kPdf);
  std::string long_name;
  for (int i = 0; i < 300; ++i) long_name += "é";
  // The versions each lead to a different outcome: v1 is usable, with its kind in capitals; v2 is
  // a workbook; v3 has a digest no stored file has; v4 calls the PDF's bytes a PNG.
  const json versions = json::array({document_version("v1", "PDF", hash, long_name),
                                     document_version("v2", "xlsx", hash, "a.xlsx"),
                                     document_version("v3", "pdf", std::string(64, 'b'), "absent.pdf"),
                                     document_version("v4", "png", hash, "a/b\\c.png")});
  // The payload is pasted between single quotes without escaping, so none of its texts may contain
  // an apostrophe. The documents are marked archived throughout, and d1 is accepted all the same.
  auto document = [&](const char* id, const char* section, bool deleted, const std::string& owner) {
    json payload = {{"section", section}, {"title", "Plan de voies"}, {"person", nullptr}, {"archived", true},
                    {"group", "Poste 12"}, {"createdBy", "u"}, {"createdAt", "2026-03-01T08:00:00Z"},
                    {"versions", versions}, {"deleted", deleted}};
    return "INSERT INTO project_documents VALUES('" + std::string(id) + "','" + owner + "',1,'" + payload.dump() +
           "','2026-03-01T08:00:00Z');";
  };
  // d1 is the one document that qualifies. d2 is in another section, d3's section is just "20.",
  // and d4 is in the right section but deleted; these three get the same refusal, while d9, which
  // has no row, gets another.
  sql(document("d1", "200.3", false, project) + document("d2", "201.3", false, project) +
      document("d3", "20.", false, project) + document("d4", "200.3", true, project));
  auto imp = [&](const char* document_id, const char* version_id) {
    return req("geo_import_document", {{"projectId", project}, {"documentId", document_id}, {"versionId", version_id}});
  };
  auto r = run(kTechLogin, {imp("d1", "v1"), imp("d1", "v2"), imp("d1", "v3"), imp("d1", "v4"), imp("d1", "v9"),
                            imp("d2", "v1"), imp("d3", "v1"), imp("d4", "v1"), imp("d9", "v1")});
  ASSERT_TRUE(r[0].contains("ok")) << r[0];
  const json& ok = r[0].at("ok");
  EXPECT_EQ(ok.at("id"), stored.at("id"));  // the stored file of that digest and kind, nothing inserted
  EXPECT_EQ(ok.at("kind"), "pdf");
  // Cut on a character boundary to the 255 bytes a replicated name may hold.
  EXPECT_EQ(ok.at("name"), long_name.substr(0, 254));
  EXPECT_EQ(ok.at("document").dump(),
            R"({"date":"2026-03-01","id":"d1","indice":"B","poste":"Poste 12","section":"200.3","title":"Plan de voies","versionId":"v1"})");
  EXPECT_EQ(r[1].dump(), error("Validation", "Choisissez un PDF, PNG ou JPEG."));
  EXPECT_EQ(r[2].dump(), error("Validation", "Fichier pas encore reçu sur ce poste : synchronisez puis réessayez."));
  EXPECT_EQ(r[3].dump(), error("Validation", "L’intégrité du document déposé ne peut pas être confirmée."));
  EXPECT_EQ(r[4].dump(), error("Validation", "Version introuvable."));
  for (int i : {5, 6, 7}) {
    EXPECT_EQ(r[i].dump(), error("Validation", "Document absent des Données d’entrée de ce chantier.")) << i;
  }
  EXPECT_EQ(r[8].dump(), error("Validation", "Document introuvable."));
  EXPECT_EQ(sql("SELECT count(*) FROM geo_sources"), "1");

  // A version stored under another kind gets its own row, under a name that can replicate.
  const std::string png = kPng + "rest";
  r = run(kTechLogin, {import(file("Vue.png", png))});
  const std::string png_id = r[0].at("ok").at("id");
  // v5 takes the place of v1 at index 0 of d1's versions. Changing the stored row's kind to "jpg"
  // then leaves a file whose digest matches v5 but whose kind does not, so the import has to make
  // a new row.
  json v5 = document_version("v5", "PNG", qv::sha256_hex(png), "a/b\\c.png");
  sql("UPDATE project_documents SET payload=json_set(payload,'$.versions[0]',json('" + v5.dump() + "')) WHERE id='d1'");
  sql("UPDATE geo_sources SET kind='jpg' WHERE id='" + png_id + "'");
  r = run(kTechLogin, {imp("d1", "v5")});
  ASSERT_TRUE(r[0].contains("ok")) << r[0];
  EXPECT_NE(r[0].at("ok").at("id"), png_id);
  EXPECT_EQ(r[0].at("ok").at("kind"), "png");
  // The slash and the backslash of "a/b\c.png" each become an underscore.
  EXPECT_EQ(r[0].at("ok").at("name"), "a_b_c.png");

  // d1 no longer holds a version v1 at this point. The answer is still the reader's refusal, so
  // the role is checked before the version is looked up.
  EXPECT_EQ(run(kReaderLogin, {imp("d1", "v1")})[0].dump(),
            error("Forbidden", "Le compte lecteur est en consultation seule."));
}

TEST_F(GeoIpc, SourceIndexIsTheLibraryIndexOfTheSameFile) {
  const json source = run(kTechLogin, {import(file("Plan.pdf", kPdf))})[0].at("ok");
  const std::string sha = source.at("hash");
  const json block = json::array({1, "Signal", {0, 0, 10, 10}, 595, 842, "native", nullptr});
  // The index is kept as text because its digest and size, both repeated in the descriptor, are
  // those of these exact characters. Dumping it again with another layout would break both.
  const std::string index = json{{"schema", 2},         {"fileId", "f1"},   {"sourceSha", sha},
                                 {"pipeline", "search-2"}, {"pages", {1, 2}}, {"totalPages", 2},
                                 {"blocks", json::array({block})}, {"structures", json::array()}}
                                .dump();
  const json descriptor = {{"fileId", "f1"}, {"sourceSha", sha}, {"sha256", qv::sha256_hex(index)},
                           {"size", index.size()}, {"pipeline", "search-2"}, {"pages", {1, 2}}, {"totalPages", 2}};
  auto ask = [&](const std::string& id) { return req("geo_index", {{"projectId", project}, {"id", id}}); };
  const std::string id = source.at("id");

  auto r = run(kReaderLogin, {ask(id), ask("00000000-0000-4000-8000-000000000000")});
  EXPECT_EQ(r[0].dump(), R"({"ok":null})");
  // An unknown source is said so: a retry would not find it.
  EXPECT_EQ(r[1].dump(), error("Validation", "Source inaccessible dans ce chantier."));

  // The command is asked about a source id, while the index belongs to file "f1". The one value
  // they share is the digest of the file, so that is what leads from the source to its index.
  sql("INSERT INTO reference_search_blobs VALUES('" + qv::sha256_hex(index) + "',CAST('" + index +
      "' AS BLOB)); INSERT INTO reference_search_active VALUES('f1','" + qv::sha256_hex(index) + "','" +
      descriptor.dump() + "');");
  r = run(kReaderLogin, {ask(id)});
  ASSERT_TRUE(r[0].contains("ok")) << r[0];
  EXPECT_EQ(r[0].at("ok").at("fileId"), "f1");
  EXPECT_EQ(r[0].at("ok").at("sourceSha"), sha);
  EXPECT_EQ(r[0].at("ok").at("blocks").size(), 1u);

  // The closing brace is replaced by a space. The length still agrees with the descriptor, so it
  // is not the size that gives the change away.
  sql("UPDATE reference_search_blobs SET payload=CAST('" + index.substr(0, index.size() - 1) + " ' AS BLOB)");
  EXPECT_EQ(run(kReaderLogin, {ask(id)})[0].dump(), error("Validation", "Index documentaire invalide"));
  // The altered index is still in place, but the message is now the descriptor's: the descriptor
  // is checked before the index it describes.
  sql("UPDATE reference_search_active SET descriptor=json_set(descriptor,'$.size','x')");
  EXPECT_EQ(run(kReaderLogin, {ask(id)})[0].dump(), error("Validation", "Descripteur d’index invalide"));
}

TEST_F(GeoIpc, KnowledgeSearchFindsPlanObjectsAndOpensOnlyTheTextSearched) {
  auto row = [&](const std::string& id, json doc, const char* at) {
    return "INSERT INTO geo_plans VALUES('" + id + "','" + project + "',1,'" + doc.dump() + "','" + at + "');";
  };
  // Each plan gets the asked number of "Carré" labels and one "Voie 1", which gives one search
  // that exceeds the result limit and one that stays under it. These documents have too few fields
  // for geo_save, so they are inserted directly.
  auto plan = [&](const std::string& id, int hits) {
    json objects = json::array();
    for (int i = 0; i < hits; ++i) objects.push_back({{"id", "o" + std::to_string(i)}, {"label", "Carré C" + std::to_string(i)}});
    objects.push_back({{"id", "x"}, {"label", "Voie 1"}});
    return json{{"schema", 1}, {"projectId", project}, {"id", id}, {"name", id}, {"objects", objects}};
  };
  json gone = plan("gone", 3);
  gone["deleted"] = true;
  sql(row("a", plan("a", 15), "2026-02-01T00:00:00Z") + row("b", plan("b", 15), "2026-01-01T00:00:00Z") +
      row("gone", gone, "2026-03-01T00:00:00Z"));
  auto search = [&](json query) {
    return req("project_knowledge_geo", {{"projectId", project}, {"action", "search"}, {"query", query}});
  };
  auto open = [&](const std::string& id, json sha) {
    return req("project_knowledge_geo", {{"projectId", project}, {"action", "plan"}, {"planId", id}, {"expectedSha", sha}});
  };
  // One message serves for a stale digest, a deleted plan, a malformed request and a store that
  // cannot be searched, so these tests cannot tell the reasons apart by the text.
  const std::string refused = error("Validation", "Plan modifié ou inaccessible : relancez la recherche.");

  auto r = run(kReaderLogin, {search("carré"), search("voie")});
  ASSERT_TRUE(r[0].contains("ok")) << r[0];
  const json& found = r[0].at("ok");
  // "carré" matches the capital in "Carré C0", and 15 + 15 labels match in all. The reply stops at
  // 20, 15 from a and 5 from b, and says it is partial. The deleted plan is the newest of the
  // three but is neither listed nor counted among the 2 archives. "voie" finds one label in each
  // plan, so its reply is complete.
  EXPECT_EQ(found.at("items").size(), 20u);
  EXPECT_EQ(found.at("items")[14].at("geoPlanId"), "a");
  EXPECT_EQ(found.at("items")[15].at("geoPlanId"), "b");  // newest plan first, then 5 of the next
  EXPECT_EQ(found.at("totalArchives"), 2);
  EXPECT_EQ(found.at("indexedArchives"), 2);
  EXPECT_EQ(found.at("partial"), true);
  EXPECT_EQ(found.at("pipeline"), "geo-documentary-fields-1");
  EXPECT_EQ(found.at("limitations").size(), 2u);
  EXPECT_EQ(r[1].at("ok").at("items").size(), 2u);
  EXPECT_EQ(r[1].at("ok").at("partial"), false);

  const std::string sha = found.at("items")[0].at("sourceSha");
  // The same digest in capitals must be refused: it is compared as text, not as a number.
  std::string upper = sha;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  r = run(kReaderLogin, {open("a", sha), open("a", upper), open("gone", sha),
                         req("project_knowledge_geo", {{"projectId", project}, {"action", "plan"}, {"planId", "a"}}),
                         req("project_knowledge_geo", {{"projectId", project}, {"action", "Search"}, {"query", "carré"}}),
                         search(std::string(201, 'a')), search("   ")});
  ASSERT_TRUE(r[0].contains("ok")) << r[0];
  EXPECT_EQ(r[0].at("ok").at("name"), "a");
  // Index 0 is the plan that opens. The others are a digest in capitals, a deleted plan, a missing
  // digest, an action with a capital, a query of 201 characters and a blank one.
  for (std::size_t i = 1; i < r.size(); ++i) EXPECT_EQ(r[i].dump(), refused) << i;

  // A changed plan opens only under its new digest; a plan stored under another id spoils every search.
  sql("UPDATE geo_plans SET document_json=json_set(document_json,'$.name','a2') WHERE id='a'");
  // The digest is taken over the text as stored after json_set has rewritten it; building the
  // document again in the test might give other bytes.
  const std::string fresh = qv::sha256_hex(sql("SELECT document_json FROM geo_plans WHERE id='a'"));
  r = run(kReaderLogin, {open("a", sha), open("a", fresh)});
  EXPECT_EQ(r[0].dump(), refused);
  EXPECT_EQ(r[1].at("ok").at("name"), "a2");
  // Plan a is intact and would match "voie", but the search is refused as a whole rather than
  // answered without plan b.
  sql("UPDATE geo_plans SET document_json=json_set(document_json,'$.id','z') WHERE id='b'");
  EXPECT_EQ(run(kReaderLogin, {search("voie")})[0].dump(), refused);
}

TEST_F(GeoIpc, PlanPagesAreReadThroughTheirOwnArgumentsAndTheWorkstationsOcr) {
  const json stored = run(kTechLogin, {import(file("Plan.pdf", kPdf))})[0].at("ok");
  const std::string id = stored.at("id");
  const std::string hash = qv::sha256_hex(kPdf);
  auto local = [&](json page) {
    return req("geo_local_ocr", {{"projectId", project}, {"id", id}, {"expectedSha", hash}, {"page", page}});
  };
  auto document = [&](json pages) {
    return req("geo_document_ocr",
               {{"projectId", project}, {"documentId", "d9"}, {"versionId", "v1"}, {"pages", pages}});
  };
  auto r = run(kReaderLogin, {local(1), local(-1), local(4294967296), document("1"), document(json::array({-1})),
                              document(nullptr)});
  // Bytes that only start like a PDF: the engine cannot open them, and nothing is cached.
  EXPECT_EQ(r[0].dump(), error("Validation", "PDF illisible par le système."));
  // An argument of the wrong type is refused while the arguments are read. That error is a plain
  // text and not an object with a code, hence the comparison without dump. 4294967296 is one more
  // than the largest 32-bit unsigned number.
  const std::string page_error = "invalid args `page` for command `geo_local_ocr`: invalid value: integer ";
  EXPECT_EQ(r[1].at("error"), page_error + "`-1`, expected u32");
  EXPECT_EQ(r[2].at("error"), page_error + "`4294967296`, expected u32");
  // A text and a list with a negative page both fail while the arguments are read, before the
  // document is looked for. Null pages are accepted there, so the last request gets as far as the
  // document, which does not exist.
  for (int i : {3, 4}) {
    EXPECT_TRUE(r[i].at("error").get<std::string>().starts_with("invalid args `pages` for command `geo_document_ocr`"))
        << r[i];
  }
  EXPECT_EQ(r[5].dump(), error("Validation", "Document introuvable."));
  EXPECT_EQ(sql("SELECT count(*) FROM geo_analysis_cache"), "0");
}

}  // namespace unit_commands_geo_ipc
