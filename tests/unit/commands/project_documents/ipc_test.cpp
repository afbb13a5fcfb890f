// project_knowledge_documents through the built program's ipc front: the action dispatch, its input
// checks, and a page saved, listed, found and proved.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "domain/encoding.hpp"
#include "support/ipc_session.hpp"

namespace unit_commands_project_documents_ipc {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using qv::test::req;

// One line serves for wrong actions, missing input and malformed input, so a reply doesn't tell
// which check failed.
const std::string kRefused =
    qv::test::error_line("Validation", "Source privée modifiée, inaccessible ou extraction incompatible. Relancez la préparation.");
// The technician account made in SetUp, used to open each later run.
const json kLogin = {{"username", "lpetit"}, {"password", "mot de passe de Léa"}};

// Each test gets its own directory, account, project, imported source and plan. The program is
// started anew for each batch of requests, so whatever passes from one batch to the next goes
// through the stored data.
class KnowledgeDocumentsIpc : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path pdf = dir.path() / "Plan.pdf";
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the program imports it.
    std::ofstream(pdf, std::ios::binary) << "%PDF-1.4\n1 0 obj\n<<>>\nendobj\n%%EOF\n";
    // Order matters: the admin creates the technician, the technician logs in, and the project is
    // then saved under that session.
    auto r = qv::test::run_ipc(dir.path(), {
        req("create_admin", {{"input", json::array({"Alice", "Martin", "admin", "un mot de passe solide"})}}),
        req("create_user", {{"input", json::array({"Léa", "Petit", "lpetit", "mot de passe de Léa", "technician", "", ""})}}),
        req("login", kLogin),
        req("save_project", {{"input", {{"name", "Poste 12"}, {"number", "N-1"}, {"status", "active"}, {"details", json::object()}}}}),
    });
    // at() throws when the reply holds an error, so a failed setup stops here instead of running
    // the test with an empty project id.
    project = r.replies.at(3).at("ok").get<std::string>();
    // A second run is needed because geo_import takes the project id returned by the first.
    auto imported = qv::test::run_ipc(dir.path(), {req("login", kLogin),
                                                   req("geo_import", {{"projectId", project}, {"path", pdf.string()}})});
    source = imported.replies.at(1).at("ok").at("id").get<std::string>();
    db = qv::test::find_database(dir.path() / "data");
    // A page must quote this hash in sourceSha, and the plan below must reference the source under
    // it.
    hash = qv::test::sql_text(db, "SELECT sha256 FROM geo_sources WHERE id='" + source + "'");
    // The plan makes the source count as one of the project's; the inventory lists sources that a
    // readable plan references.
    qv::test::sql_text(db, "INSERT INTO geo_plans(id,project_id,revision,document_json,updated_at) VALUES('p1','" +
                               project + "',1,'" + json{{"sources", {{{"id", source}, {"hash", hash}}}}}.dump() +
                               "','t')");
  }
  // Puts a login in front, since each run starts locked, and drops its reply so that reply i
  // answers request i.
  std::vector<json> run(std::vector<json> requests) {
    requests.insert(requests.begin(), req("login", kLogin));
    auto replies = qv::test::run_ipc(dir.path(), requests).replies;
    replies.erase(replies.begin());
    return replies;
  }
  // Tells two cases apart: a null input is sent as a null value, while with_input false leaves the
  // key out.
  json call(const std::string& action, const json& input = nullptr, bool with_input = true) {
    json args{{"projectId", project}, {"action", action}};
    if (with_input) args["input"] = input;
    return req("project_knowledge_documents", args);
  }

  qv::test::TempDir dir;
  std::string project, source, hash;
  fs::path db;
};

TEST_F(KnowledgeDocumentsIpc, PageIsSavedListedFoundAndProved) {
  const json page = {{"sourceId", source}, {"sourceSha", hash}, {"page", 1}, {"totalPages", 1}, {"width", 595},
                     {"height", 842},
                     {"blocks", json::array({{{"text", "Relais CV-12"}, {"bounds", {1, 2, 3, 4}}, {"method", "native"}}})},
                     {"partial", false}};
  // The three requests run in order in one session, so the inventory and the search already see
  // the saved page. The inventory is given a plain string, which it ignores.
  auto r = run({call("save", page), call("inventory", "ignoré"), call("search", {{"query", "Relais CV-12"}})});
  ASSERT_TRUE(r[0].contains("ok")) << r[0].dump();
  const std::string sha = r[0]["ok"]["extractionSha"];
  EXPECT_EQ(r[1]["ok"]["sources"][0]["preparedPages"], json::array({1}));
  ASSERT_EQ(r[2]["ok"]["items"].size(), 1u) << r[2].dump();
  // The single page of the single source is prepared, so nothing is missing from the search.
  EXPECT_EQ(r[2]["ok"]["partial"], false);
  const json& hit = r[2]["ok"]["items"][0];
  // The proof request is built from the fields of the hit alone, which shows that a search result
  // carries all that is needed to prove it.
  auto proof = run({call("proof", {{"sourceId", hit["privateSourceId"]}, {"sourceSha", hit["sourceSha"]},
                                   {"page", hit["page"]}, {"blockIndex", hit["blockIndex"]},
                                   {"extractionSha", hit["extractionSha"]}})});
  ASSERT_TRUE(proof[0].contains("ok")) << proof[0].dump();
  EXPECT_EQ(hit["extractionSha"], sha);
  EXPECT_EQ(proof[0]["ok"]["evidence"]["raw"], "Relais CV-12");
  EXPECT_EQ(proof[0]["ok"]["evidence"]["method"], "native");
  // The stored text is the compact declared form, whole reals with ".0".
  EXPECT_NE(qv::test::sql_text(db, "SELECT result_json FROM geo_analysis_cache").find(R"("width":595.0,)"),
            std::string::npos);
}

TEST_F(KnowledgeDocumentsIpc, BadActionsAndInputsAnswerTheSingleMessage) {
  // Actions are case-sensitive, so "SAVE" and "Save" are unknown. The last request has a valid
  // source id but a key that a page doesn't have.
  auto r = run({call("SAVE"), call("Save"), call(""), call("save", nullptr), call("save", nullptr, false),
                call("proof", json::object()), call("search", {{"query", 5}}), call("search", json::object()),
                call("search", "texte"), call("save", {{"sourceId", source}, {"lang", "fr"}})});
  for (std::size_t i = 0; i < r.size(); ++i) EXPECT_EQ(r[i].dump(), kRefused) << i;
  // Leaving the input out is accepted for the inventory, although the same omission is refused for
  // save.
  auto inv = run({call("inventory", nullptr, false)});
  EXPECT_EQ(inv[0]["ok"]["pipeline"], "private-document-pages-1");
}

// Another plan of the project whose stored document does not read, or whose sources are of another shape, takes
// no source away: the inventory lists the one the readable plan references.
TEST_F(KnowledgeDocumentsIpc, APlanThatDoesNotReadTakesNoSourceAway) {
  // Each entry is an SQL literal with its own quotes: cut-off JSON, empty text, an array instead
  // of an object, sources of the wrong types, and a blob where text is expected.
  for (const char* damage : {"'{\"sources\":'", "''", "'[1,2,3]'", "'{\"sources\":[\"abc\",7]}'", "x'7b7d'"}) {
    SCOPED_TRACE(damage);
    // The id p2 is reused on each pass, so the previous row must go first; on the first pass
    // nothing is deleted.
    qv::test::sql_text(db, "DELETE FROM geo_plans WHERE id='p2'");
    qv::test::sql_text(db, "INSERT INTO geo_plans(id,project_id,revision,document_json,updated_at) VALUES('p2','" +
                               project + "',1," + damage + ",'t')");
    auto r = run({call("inventory", nullptr, false)});
    ASSERT_TRUE(r[0].contains("ok")) << r[0].dump();
    // Exactly one source: the damaged plan neither fails the request nor adds an entry of its own.
    ASSERT_EQ(r[0]["ok"]["sources"].size(), 1u) << r[0].dump();
    EXPECT_EQ(r[0]["ok"]["sources"][0]["id"], source);
  }
}

}  // namespace

}  // namespace unit_commands_project_documents_ipc
