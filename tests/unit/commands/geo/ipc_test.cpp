// The geo source and plan commands through the built program's ipc front, with technician and reader
// accounts.

#include <filesystem>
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

}  // namespace
