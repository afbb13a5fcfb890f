// The geo source and plan commands through the built program's ipc front, with technician and reader
// accounts.

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "domain/encoding.hpp"
#include "support/ipc_session.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using qv::test::find_database;
using qv::test::req;
using qv::test::TempDir;

std::string error(const char* code, const std::string& message) { return qv::test::error_line(code, message); }

const json kTechLogin = {{"username", "lpetit"}, {"password", "mot de passe de Léa"}};
const json kReaderLogin = {{"username", "proux"}, {"password", "mot de passe de Paul"}};

const std::string kPdf = std::string("%PDF-1.4\n") + std::string("\0\xff\x80 binary\r\n", 12) + "%%EOF\n";
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\rIHDR", 8);

class GeoIpc : public ::testing::Test {
 protected:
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
  std::vector<json> run(const json& login, std::vector<json> requests) {
    requests.insert(requests.begin(), req("login", login));
    auto replies = qv::test::run_ipc(dir.path(), requests).replies;
    replies.erase(replies.begin());
    return replies;
  }
  fs::path file(const std::string& name, const std::string& content) {
    const fs::path p = dir.path() / name;
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  json import(const fs::path& p) { return req("geo_import", {{"projectId", project}, {"path", p.string()}}); }
  json source(const std::string& id, json expected = nullptr) {
    json args = {{"projectId", project}, {"id", id}};
    if (!expected.is_null()) args["expectedSha"] = expected;
    return req("geo_source", args);
  }
  std::string sql(const std::string& text) { return qv::test::sql_text(db, text); }

  TempDir dir;
  std::string project;
  fs::path db;
};

std::string decoded(const json& reply) {
  auto bytes = qv::base64_decode(reply.at("ok").get<std::string>());
  EXPECT_TRUE(bytes);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

TEST_F(GeoIpc, ImportedSourceReadsBackByteIdenticalAndIsStoredOnce) {
  const fs::path pdf = file("Plan.PDF", kPdf);
  const fs::path again = file("Autre nom.pdf", kPdf);
  auto r = run(kTechLogin, {import(pdf), import(again), import(file("scan.jpg", kPng)), import(file("a.jpg", "\xff\xd8\xff")),
                            import(file("a.jpeg", "\xff\xd8\xff"))});
  const json first = r[0].at("ok");
  const std::string hash = qv::sha256_hex(kPdf);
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
  EXPECT_EQ(sql("SELECT group_concat(kind||':'||name, ',') FROM (SELECT * FROM geo_sources ORDER BY kind)"),
            "jpeg:a.jpeg,jpg:a.jpg,pdf:Plan.PDF");

  const std::string id = first.at("id");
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
  EXPECT_EQ(sql("SELECT count(*) FROM geo_sources"), "0");
}

TEST_F(GeoIpc, OversizedSourceIsRefusedAtOneByteOver) {
  const fs::path big = dir.path() / "big.pdf";
  {
    std::ofstream f(big, std::ios::binary);
    f << "%PDF-";
  }
  fs::resize_file(big, 100'000'001);
  auto r = run(kTechLogin, {import(big)});
  EXPECT_EQ(r[0].dump(), error("Validation", "La source dépasse 100 Mo."));
  fs::resize_file(big, 100'000'000);
  r = run(kTechLogin, {import(big)});
  EXPECT_EQ(r[0].at("ok").at("size"), 100'000'000);
}

TEST_F(GeoIpc, AlteredStoredBytesCanNoLongerBeRead) {
  auto r = run(kTechLogin, {import(file("Plan.pdf", kPdf))});
  const std::string id = r[0].at("ok").at("id");
  sql("UPDATE geo_sources SET bytes=CAST('%PDF-changed' AS BLOB)");
  r = run(kTechLogin, {source(id)});
  EXPECT_EQ(r[0].dump(), error("Validation", "L’intégrité de la source ne peut pas être confirmée."));
}

TEST_F(GeoIpc, ListLeavesDeletedPlansOutNewestFirst) {
  auto plan = [&](const char* id, const std::string& extra, const char* at) {
    return "INSERT INTO geo_plans VALUES('" + std::string(id) + "','" + project + "',1,'{\"id\":\"" + id + "\"" +
           extra + "}','" + at + "');";
  };
  sql(plan("a", "", "2026-01-01T00:00:00Z") + plan("b", ",\"deleted\":false", "2026-03-01T00:00:00Z") +
      plan("c", ",\"deleted\":true", "2026-04-01T00:00:00Z") + plan("d", ",\"deleted\":1", "2026-05-01T00:00:00Z") +
      plan("e", ",\"deleted\":null", "2026-02-01T00:00:00Z"));
  auto r = run(kReaderLogin, {req("geo_list", {{"projectId", project}}),
                              req("geo_list", {{"projectId", "00000000-0000-4000-8000-000000000000"}})});
  ASSERT_TRUE(r[0].contains("ok")) << r[0];
  std::vector<std::string> ids;
  for (const auto& p : r[0].at("ok")) ids.push_back(p.at("id"));
  EXPECT_EQ(ids, (std::vector<std::string>{"b", "e", "a"}));
  EXPECT_TRUE(r[1].contains("error"));

  sql("UPDATE geo_plans SET document_json='{\"id\":' WHERE id='a'");
  r = run(kTechLogin, {req("geo_list", {{"projectId", project}})});
  EXPECT_EQ(r[0].dump(), error("Validation", "Plan illisible."));
}

json object(const char* id, const char* kind, const char* decision = "pending") {
  return {{"id", id}, {"kind", kind}, {"decision", decision}, {"label", ""}, {"x", 0}, {"y", 1.5}, {"x2", -100000},
          {"y2", 100000}, {"dx", 0}, {"dy", 0}, {"evidence", json::array()}};
}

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
  auto r = run(kTechLogin, {save(plan, "op1"), save(plan, "op1"), save(plan, "op2"), save(other, "op1")});
  const json first = r[0].at("ok");
  EXPECT_EQ(first.at("revision"), 1);
  EXPECT_EQ(first.at("author"), "Léa Petit");
  EXPECT_EQ(first.at("centre"), "libre");
  EXPECT_EQ(r[1].at("ok"), first);
  EXPECT_EQ(r[2].dump(), error("Validation", "Ce plan existe déjà. Rechargez-le."));
  EXPECT_EQ(r[3].dump(), error("Validation", "Opération déjà utilisée."));

  json renamed = first;
  renamed["name"] = "Situation sud";
  r = run(kTechLogin, {save(renamed, "op3"), save(renamed, "op4"), save(plan, "op1")});
  EXPECT_EQ(r[0].at("ok").at("revision"), 2);
  EXPECT_EQ(r[1].dump(), error("Validation", "Conflit de révision : conservez votre brouillon et rechargez le plan."));
  EXPECT_EQ(r[2].at("ok"), first);  // a repeated request answers what it stored first
  EXPECT_EQ(sql("SELECT revision||json_extract(document_json,'$.name') FROM geo_plans"), "2Situation sud");

  r = run(kReaderLogin, {req("geo_list", {{"projectId", project}}), save(renamed, "op9"),
                         remove(project, "p1", 2, "Situation sud", "del")});
  EXPECT_EQ(r[0].at("ok").size(), 1u);
  EXPECT_EQ(r[1].dump(), error("Forbidden", "Le compte lecteur est en consultation seule."));
  EXPECT_EQ(r[2].dump(), error("Forbidden", "Le compte lecteur est en consultation seule."));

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
  const json tomb = r[6].at("ok");
  EXPECT_EQ(tomb.at("deleted"), true);
  EXPECT_EQ(tomb.at("archived"), true);
  EXPECT_EQ(tomb.at("revision"), 3);
  EXPECT_EQ(tomb.at("deletedAt"), tomb.at("updatedAt"));
  EXPECT_EQ(tomb.at("objects"), first.at("objects"));
  EXPECT_EQ(r[7].at("ok"), tomb);
  EXPECT_EQ(r[8].at("ok"), tomb);  // already deleted: the tombstone, nothing written
  EXPECT_EQ(r[9].dump(),
            error("Validation", "Cet identifiant d’opération a déjà été utilisé pour une autre demande."));
  const std::string gone =
      "Cette situation a été supprimée. Rechargez la liste ; une ancienne copie ne peut pas la rétablir.";
  EXPECT_EQ(r[10].dump(), error("Validation", gone));
  EXPECT_EQ(r[11].dump(), error("Validation", gone));
  EXPECT_EQ(r[12].at("ok"), json::array());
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
                     p["objects"][1].erase("trackId"); p["objects"][1]["from"] = "t"; },
       "Confirmez les deux ports du raccordement."},
      {[](json& p) { p["objects"][0]["kind"] = "connection"; p["objects"][0]["from"] = "s";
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
    requests.push_back(save(p, "op"));
  }
  json epi = base;  // an "epi-" shape may hang on a connection; a plain signal may not
  epi["objects"][0]["kind"] = "connection";
  epi["objects"][0]["from"] = "s";
  epi["objects"][0]["to"] = "s";
  epi["objects"][1]["shape"] = "epi-12";
  epi["objects"][1]["to"] = 7;  // not a text: not examined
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

json cache(const std::string& project, const std::string& key, json value = json(json::value_t::discarded)) {
  json args = {{"projectId", project}, {"key", key}};
  if (!value.is_discarded()) args["value"] = std::move(value);
  return req("geo_cache", args);
}

TEST_F(GeoIpc, CacheKeepsOneValuePerKeyAndRefusesTheReservedKeys) {
  std::string two_byte_key;
  for (int i = 0; i < 250; ++i) two_byte_key += "é";
  const std::string big(8'000'000 - 2, 'v');  // with its quotes, exactly the limit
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
  });
  EXPECT_EQ(r[0].dump(), R"({"ok":null})");
  EXPECT_EQ(r[1].dump(), R"({"ok":{"a":2,"b":1}})");
  EXPECT_EQ(r[2], r[1]);
  EXPECT_EQ(r[3].dump(), R"({"ok":null})");
  EXPECT_EQ(r[4].dump(), R"({"ok":null})");
  EXPECT_EQ(r[5].dump(), error("Validation", "Clé d’analyse invalide."));
  EXPECT_EQ(r[6].dump(), error("Validation", "Clé d’analyse invalide."));
  EXPECT_EQ(r[7].dump(), error("Validation", "Clé d’analyse invalide."));
  EXPECT_EQ(r[8].dump(), R"({"ok":null})");
  EXPECT_EQ(r[9].dump(), error("Validation", "Analyse trop volumineuse."));
  EXPECT_EQ(r[10].at("ok").get<std::string>().size(), big.size());
  EXPECT_EQ(sql("SELECT group_concat(cache_key, ',') FROM (SELECT cache_key FROM geo_analysis_cache ORDER BY 1)"),
            ",big," + two_byte_key);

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
  r = run(kReaderLogin, {req("geo_xlsx", {{"projectId", project}, {"id", id}, {"expectedSha", hash}}),
                         req("geo_xlsx", {{"projectId", project}, {"id", id}, {"expectedSha", std::string(64, '0')}}),
                         req("geo_xlsx", {{"projectId", project}, {"id", "inconnu"}})});
  EXPECT_EQ(r[0].dump(), error("Validation", "Classeur illisible."));
  EXPECT_EQ(r[1].dump(), error("Validation", "L’intégrité de la source ne peut pas être confirmée."));
  EXPECT_EQ(r[2].dump(), error("Validation", "Source inaccessible dans ce chantier."));
}

}  // namespace
