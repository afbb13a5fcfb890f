// Recovery drafts through the ipc front in local mode (on the program's own start-up inside the test process,
// so that tickets live across requests as in one running program; then in the built program, which is a
// restart): tickets, their write rules and limits, the listing and the deletion.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/ipc_in_process.hpp"
#include "support/ipc_session.hpp"
#include "support/memory_vault.hpp"

namespace unit_commands_cloud_recovery_ipc {
namespace fs = std::filesystem;
using nlohmann::json;
using qv::test::req;

namespace {

// Positional input for create_admin. The password is repeated in login() and the two must stay
// equal, or the session after the restart cannot open.
const json kAdmin = json::array({"Alice", "Martin", "admin", "un mot de passe solide"});
// Needed only for the restarted program; the in-process tests go on in the session that follows
// create_admin.
json login() { return req("login", {{"username", "admin"}, {"password", "un mot de passe solide"}}); }

// Binary mode keeps the exact bytes, since drafts are compared as raw text.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

json session_error(const std::string& message) { return {{"error", {{"code", "Session"}, {"message", message}}}}; }
// The shared storage answer: the tests below expect it both for a draft file that cannot be read
// and for an id that is not a UUID.
const json kVaultError = {{"error",
                           {{"code", "Storage"},
                            {"message",
                             "Coffre natif indisponible ou accès refusé. Fermez puis relancez Quentrovia ; si le message "
                             "revient, envoyez le journal de l’application. Aucune donnée effacée."}}}};
// Answers more than size: a sequence of 0 gets this message too.
const json kTooLarge = session_error("Brouillon de récupération trop volumineux");
const json kStale = session_error("Séquence de brouillon périmée");

// `project` is a real project id when the kind is null, "project" or "geo". For a kind such as
// "ns1" or "company" it is a free key naming the form, for example "material-request".
json begin_req(const std::string& project, json kind = nullptr) {
  return req("cloud_recovery_begin", {{"projectId", project}, {"kind", std::move(kind)}});
}
// The sequence belongs to the ticket and has to grow from one changed write to the next. `sheet`
// and `revision` are optional and travel as null when left out.
json write_req(const std::string& ticket, std::int64_t sequence, json inputs, json sheet = nullptr, json revision = nullptr) {
  return req("cloud_recovery_write", {{"ticket", ticket},
                                      {"sequence", sequence},
                                      {"sheetId", std::move(sheet)},
                                      {"revision", std::move(revision)},
                                      {"inputs", std::move(inputs)}});
}
json list_req(const std::string& project, json kind = nullptr) {
  return req("cloud_recovery_list", {{"projectId", project}, {"kind", std::move(kind)}});
}
// The kind is a required string here, unlike in the listing, because a draft without kind cannot
// be deleted through this command.
json erase_req(const std::string& project, const std::string& kind, json ids) {
  return req("cloud_recovery_delete", {{"projectId", project}, {"kind", kind}, {"ids", std::move(ids)}});
}

// Runs one in-process program per test on its own temporary home, with a vault kept in memory.
// Tickets live in that program, so requests sent one after another through `one` can use a ticket
// opened earlier; only the restart test gives the instance up.
class RecoveryIpc : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ipc->ready());
    // Both requests go in one run, and the second reply's "ok" is the id of the project that the
    // tests use by default.
    auto r = ipc->run({req("create_admin", {{"input", kAdmin}}),
                      req("save_project", {{"input", json::array({nullptr, 7, "Poste 12", "N-1", nullptr, "active",
                                                                  json::object()})}})});
    ASSERT_TRUE(r[1].contains("ok")) << r[1];
    project = r[1]["ok"];
  }

  json one(const json& request) { return ipc->run_one(request); }
  // Opens a ticket and returns its id, which is also the name of the draft's file without the
  // extension. The arguments come in the opposite order to begin_req: kind first, then key, where
  // an empty key means the seeded project. A refused begin fails the test and returns an empty
  // string.
  std::string ticket(json kind = nullptr, std::string key = "") {
    json r = one(begin_req(key.empty() ? project : key, std::move(kind)));
    EXPECT_TRUE(r.contains("ok")) << r;
    return r.value("ok", "");
  }
  // The folder does not exist until the first draft is written.
  fs::path drafts() { return home.path() / "data" / "com.quentrovia.studio" / "recovery-drafts"; }
  // The inputs repeat the project id or key, and a write is refused unless it equals the one the
  // ticket was opened with.
  json inputs(std::string key = "") { return {{"projectId", key.empty() ? project : key}, {"titre", "Poste 12 bis"}}; }
  // Changes the database directly, underneath the running program, for states that no request here
  // can produce.
  void sql(const std::string& text) { qv::test::sql_rows(qv::test::find_database(home.path() / "data"), text); }

  // The order of these members matters: the program uses the folder and the vault, so it is
  // declared after both and destroyed before them.
  qv::test::TempDir home{"recovery-ipc"};
  qv::test::MemoryVault vault;
  std::unique_ptr<qv::test::InProcessIpc> ipc = std::make_unique<qv::test::InProcessIpc>(true, &vault, home.path());
  std::string project;
};

TEST_F(RecoveryIpc, BeginChecksTheKindAndTheProject) {
  sql("INSERT INTO project_tombstones VALUES('00000000-0000-4000-8000-00000000dead')");
  // The replies come back in request order, and the numbers on the right are the indices used
  // below. A key of 200 characters is accepted and one of 201 is not; an empty key is refused, and
  // so is "Geo", because kinds are case-sensitive.
  auto r = ipc->run({begin_req(std::string(200, 'k'), "ns1"),                       // 0
                    begin_req(std::string(201, 'k'), "ns1"),                       // 1
                    begin_req("", "company"),                                      // 2
                    begin_req(project, "Geo"),                                     // 3
                    begin_req(project, "geo"),                                     // 4
                    begin_req(project),                                            // 5
                    begin_req("00000000-0000-4000-8000-00000000dead", "project"),  // 6
                    begin_req("00000000-0000-4000-8000-000000000404")});           // 7
  ASSERT_TRUE(r[0]["ok"].is_string()) << r[0];
  // The length of a UUID in text form: 32 hexadecimal digits and 4 hyphens.
  EXPECT_EQ(r[0]["ok"].get<std::string>().size(), 36u);
  for (int i : {1, 2, 3}) EXPECT_EQ(r[i], session_error("Type de brouillon non autorisé")) << i;
  EXPECT_TRUE(r[4]["ok"].is_string()) << r[4];
  EXPECT_TRUE(r[5]["ok"].is_string()) << r[5];
  // A project with a tombstone gets its own message, while an id that was never known is an
  // ordinary validation error, as the next check shows.
  EXPECT_EQ(r[6], session_error("Chantier définitivement supprimé."));
  EXPECT_EQ(r[7]["error"]["code"], "Validation") << r[7];
  // Tickets that are never written leave no file.
  EXPECT_FALSE(fs::exists(drafts()));
}

// On a profile bound to a central account: while a project is held back (its access page ended, until the next
// synchronisation), what is typed in its forms is still kept on this workstation, written and listed; a project no
// longer granted opens no ticket, with the refusal its commands answer.
TEST_F(RecoveryIpc, AHeldBackProjectKeepsTheTypingOfItsForms) {
  sql("INSERT INTO cloud_profile_binding VALUES(1,'prod','iss','sub','55555555-5555-4555-8555-555555555555',"
      "'66666666-6666-4666-8666-666666666666','dev');"
      "INSERT INTO project_access_state VALUES(1,1,0,4102444800,1);"
      "INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,expires_at,role) VALUES('" +
      project + "',1,1,0,4102444800,'responsable')");
  const json refused = {{"error",
                         {{"code", "Forbidden"},
                          {"message", "Chantier non autorisé ou habilitation locale à synchroniser. Les données et "
                                      "modifications en attente sont conservées."}}}};
  struct Case {
    const char* name;
    const char* grant;
    bool kept;
  };
  // `allowed` alone decides. An expiry of 0 with allowed=1 still keeps the typing, and a distant
  // expiry with allowed=0 does not.
  const Case cases[] = {
      {"reachable", "allowed=1,expires_at=4102444800", true},
      {"its access page ended", "allowed=1,expires_at=0", true},
      {"no longer granted", "allowed=0,expires_at=4102444800", false},
  };
  std::size_t written = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No WHERE clause is needed, as the table holds only the grant inserted above.
    sql(std::string("UPDATE project_access_grants SET ") + c.grant);
    // Both a draft without kind and a "geo" one are tried, so each case that is kept writes two
    // drafts.
    for (const json& kind : {json(nullptr), json("geo")}) {
      const json begun = one(begin_req(project, kind));
      if (!c.kept) {
        EXPECT_EQ(begun, refused);
        continue;
      }
      ASSERT_TRUE(begun["ok"].is_string()) << begun;
      EXPECT_EQ(one(write_req(begun["ok"], 1, inputs())), json({{"ok", nullptr}}));
      ++written;
    }
  }
  // Two kept cases with two kinds make 4 writes, and each ticket has a file of its own, so 4 files
  // are expected.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(drafts())) ++files;
  EXPECT_EQ(files, written);
  // The grant is still that of the last case, allowed=0, and the listing must answer all the same.
  // With a null kind it returns only the drafts without kind: 2 of the 4.
  const json listed = one(list_req(project));
  ASSERT_TRUE(listed["ok"].is_array()) << listed;
  EXPECT_EQ(listed["ok"].size(), written / 2);
}

TEST_F(RecoveryIpc, WritesFollowTheirSequenceAndLimits) {
  const std::string t = ticket("project");
  json many = inputs();
  // Fills up to the limit exactly: the two keys from inputs() plus champ0 to champ2045 make 2,048.
  // One more key gives the refused 2,049.
  for (int i = 0; many.size() < 2'048; ++i) many["champ" + std::to_string(i)] = "v";
  json too_many = many;
  too_many["encore"] = "v";
  json changed = inputs();
  changed["titre"] = "autre";

  // Sequences start at 1.
  EXPECT_EQ(one(write_req(t, 0, inputs())), kTooLarge);
  EXPECT_EQ(one(write_req(t, 1, too_many)), kTooLarge);
  // The refused write just before did not use up sequence 1, so the same number is accepted here.
  EXPECT_EQ(one(write_req(t, 1, many)), json({{"ok", nullptr}}));
  // Inputs without any projectId are refused in the same way as inputs naming another project.
  EXPECT_EQ(one(write_req(t, 2, {{"titre", "x"}})), session_error("Brouillon d’un autre projet refusé"));
  EXPECT_EQ(one(write_req(t, 2, inputs("00000000-0000-4000-8000-0000000000ff"))),
            session_error("Brouillon d’un autre projet refusé"));
  EXPECT_EQ(one(write_req("00000000-0000-4000-8000-000000000001", 2, inputs())),
            session_error("Capacité de sauvegarde absente"));

  // A sequence may jump, here from 1 to 5; it only has to be higher than the last one accepted.
  EXPECT_EQ(one(write_req(t, 5, inputs(), "fiche-1", 3)), json({{"ok", nullptr}}));
  const fs::path file = drafts() / (t + ".json");
  const std::string first = read_text(file);
  // Sending the same write again is accepted, so a page that did not get the reply can repeat it.
  EXPECT_EQ(one(write_req(t, 5, inputs(), "fiche-1", 3)), json({{"ok", nullptr}}));
  EXPECT_EQ(read_text(file), first);  // the same content under the same sequence writes nothing
  // Under an accepted sequence, any difference makes the write stale: other inputs here, another
  // revision on the next line. A lower number is stale even with the same content.
  EXPECT_EQ(one(write_req(t, 5, changed, "fiche-1", 3)), kStale);
  EXPECT_EQ(one(write_req(t, 5, inputs(), "fiche-1", 4)), kStale);
  EXPECT_EQ(one(write_req(t, 4, inputs(), "fiche-1", 3)), kStale);

  // The file holds the draft in its declared key order.
  const json stored = json::parse(first);
  // Checked on the raw text, because parsing into nlohmann's default json sorts the keys and would
  // hide their order.
  EXPECT_TRUE(first.starts_with("{\"id\":\"" + t + "\",\"projectId\":\"" + project +
                                "\",\"kind\":\"project\",\"sheetId\":\"fiche-1\",\"revision\":3,\"sequence\":5,"
                                "\"inputs\":{\"projectId\":"))
      << first;
  // The recording time is stored with an explicit UTC offset.
  EXPECT_TRUE(stored["recordedAt"].get<std::string>().ends_with("+00:00"));
}

TEST_F(RecoveryIpc, EachKindHasItsInputsLimit) {
  // {"a":"…","projectId":"<36>"} is the text's length plus 59.
  auto sized = [&](std::size_t bytes) { return json{{"projectId", project}, {"a", std::string(bytes - 59, 'x')}}; };
  const std::string geo = ticket("geo");
  // The limit is inclusive: 16 MiB passes for "geo" and one byte more does not. A draft without
  // kind stops at 1 MiB in the same way.
  EXPECT_EQ(one(write_req(geo, 1, sized(16'777'216))), json({{"ok", nullptr}}));
  EXPECT_EQ(one(write_req(geo, 2, sized(16'777'217))), kTooLarge);
  const std::string plain = ticket();
  EXPECT_EQ(one(write_req(plain, 1, sized(1'048'576))), json({{"ok", nullptr}}));
  EXPECT_EQ(one(write_req(plain, 2, sized(1'048'577))), kTooLarge);
}

TEST_F(RecoveryIpc, ListingShowsTheProjectsDraftsOfOneKindNewestFirst) {
  EXPECT_EQ(one(list_req(project)), json({{"ok", json::array()}}));  // no folder yet
  const std::string a = ticket("project"), b = ticket("project"), none = ticket();
  ASSERT_EQ(one(write_req(a, 1, inputs())), json({{"ok", nullptr}}));
  ASSERT_EQ(one(write_req(b, 1, inputs())), json({{"ok", nullptr}}));
  ASSERT_EQ(one(write_req(none, 1, inputs())), json({{"ok", nullptr}}));
  // A file that does not end in .json is passed over, whereas the broken .json file further down
  // is not.
  std::ofstream(drafts() / "notes.txt") << "ignoré";
  auto kinds = one(list_req(project, "project"))["ok"];
  ASSERT_EQ(kinds.size(), 2u);
  // Greater or equal, because two writes close together may carry the same time.
  EXPECT_GE(kinds[0]["recordedAt"].get<std::string>(), kinds[1]["recordedAt"].get<std::string>());
  // A null kind selects the drafts that have no kind; it does not mean every kind, so one comes
  // back and not three.
  auto plain = one(list_req(project))["ok"];
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0]["id"], none);
  EXPECT_EQ(plain[0]["kind"], nullptr);

  // One unreadable draft file makes the whole listing fail.
  std::ofstream(drafts() / "abime.json") << R"({"id":"x"})";
  EXPECT_EQ(one(list_req(project, "project")), kVaultError);
}

TEST_F(RecoveryIpc, DeletionChecksEveryIdBeforeDeletingAny) {
  // The first argument is the kind and the second the key: `a` and `c` belong to the same form and
  // `b` to another, all under "ns1".
  const std::string a = ticket("ns1", "material-request"), b = ticket("ns1", "autre-cle"), c = ticket("ns1", "material-request");
  ASSERT_EQ(one(write_req(a, 1, inputs("material-request"))), json({{"ok", nullptr}}));
  ASSERT_EQ(one(write_req(b, 1, inputs("autre-cle"))), json({{"ok", nullptr}}));
  ASSERT_EQ(one(write_req(c, 1, inputs("material-request"))), json({{"ok", nullptr}}));
  // The same UUID in capitals. It is refused as an invalid identifier and not matched to the
  // draft, since the id must be in its lower-case written form.
  std::string upper = a;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  json thousand_and_one = json::array();
  for (int i = 0; i < 1'001; ++i) thousand_and_one.push_back(a);

  // The one id from the other form blocks the whole request, even though `a` comes before it in
  // the list.
  EXPECT_EQ(one(erase_req("material-request", "ns1", {a, b, c})), session_error("Brouillon d’un autre formulaire refusé"));
  EXPECT_EQ(one(erase_req("material-request", "ns1", {upper})), session_error("Identifiant de brouillon invalide"));
  EXPECT_EQ(one(erase_req("material-request", "ns1", {"pas-un-uuid"})), kVaultError);
  // The limit counts the entries and not the distinct ids: this list names a single draft 1,001
  // times.
  EXPECT_EQ(one(erase_req("material-request", "ns1", thousand_and_one)), session_error("Suppression de brouillon non autorisée"));
  EXPECT_EQ(one(erase_req("material-request", "Ns1", {a})), session_error("Suppression de brouillon non autorisée"));
  // Both drafts are still there after five refused deletions, so nothing is removed until the
  // whole list has passed.
  EXPECT_EQ(one(list_req("material-request", "ns1"))["ok"].size(), 2u);

  // An id with no draft behind it is not an error, and the known one beside it is still deleted.
  EXPECT_EQ(one(erase_req("material-request", "ns1", {a, "00000000-0000-4000-8000-000000000abc"})), json({{"ok", nullptr}}));
  EXPECT_FALSE(fs::exists(drafts() / (a + ".json")));
  EXPECT_EQ(one(list_req("material-request", "ns1"))["ok"].size(), 1u);
  // The deleted draft's ticket went with it.
  EXPECT_EQ(one(write_req(a, 2, inputs("material-request"))), session_error("Capacité de sauvegarde absente"));
  // A thousand ids are still one deletion (the same id named a thousand times here).
  json thousand = json::array();
  // Naming a draft again is no error either, although there is only one file to remove.
  for (int i = 0; i < 1'000; ++i) thousand.push_back(c);
  EXPECT_EQ(one(erase_req("material-request", "ns1", thousand)), json({{"ok", nullptr}}));
  EXPECT_FALSE(fs::exists(drafts() / (c + ".json")));

  // A draft without kind is only removed by the purge of its project.
  const std::string plain = ticket();
  ASSERT_EQ(one(write_req(plain, 1, inputs())), json({{"ok", nullptr}}));
  EXPECT_EQ(one(erase_req(project, "project", {plain})), session_error("Brouillon d’un autre formulaire refusé"));
}

TEST_F(RecoveryIpc, AFullFolderRefusesOnlyNewDrafts) {
  const std::string kept = ticket("company", "entreprise");
  ASSERT_EQ(one(write_req(kept, 1, inputs("entreprise"))), json({{"ok", nullptr}}));
  // With the draft already written this makes 1,000 files. Their names and extension show that any
  // file in the folder counts towards the limit, not only drafts.
  for (int i = 0; i < 999; ++i) std::ofstream(drafts() / ("autre-" + std::to_string(i) + ".bin")) << i;
  // The ticket is still granted with the folder full; the refusal comes at the first write, which
  // would add a file.
  const std::string fresh = ticket("company", "entreprise");
  EXPECT_EQ(one(write_req(fresh, 1, inputs("entreprise"))),
            session_error("Espace de récupération plein. Conservez les brouillons avant de poursuivre."));
  // Writing again to a draft that already has its file adds none, so someone in the middle of a
  // form keeps being saved.
  EXPECT_EQ(one(write_req(kept, 2, inputs("entreprise"))), json({{"ok", nullptr}}));
}

TEST_F(RecoveryIpc, DraftsOutliveTheirTicketsAfterARestart) {
  const std::string t = ticket("project");
  ASSERT_EQ(one(write_req(t, 1, inputs())), json({{"ok", nullptr}}));
  // The built program on the same data folder: a new process, without the tickets of this one.
  ipc.reset();
  // The login takes reply 0, so the write is reply 1 and the listing reply 2.
  auto restarted = qv::test::run_ipc(home.path(), {login(), write_req(t, 2, inputs()), list_req(project, "project")});
  EXPECT_EQ(restarted.replies[1], session_error("Capacité de sauvegarde absente"));
  // The draft is still listed under its old id, though its ticket can no longer write to it.
  ASSERT_EQ(restarted.replies[2]["ok"].size(), 1u);
  EXPECT_EQ(restarted.replies[2]["ok"][0]["id"], t);
}

// A draft file is read by the record's strict rules: an unknown key, a key given twice, a number out of its
// range or an input that is not a text makes the listing fail; null or missing optional keys, the array form
// and trailing white space read.
TEST_F(RecoveryIpc, DraftFilesAreReadByTheRecordsRules) {
  // No draft is written through a ticket in this test, so the folder has to be made by hand.
  fs::create_directories(drafts());
  // Used both as the file's name and as the id inside it, as for a draft the program writes.
  const std::string id = "5b0e2f1c-7a3d-4c55-9e01-0f6a7b8c9d0e";
  // `p` and `at` already include their JSON quotes, while `id` does not, which is why the texts
  // below add quotes around `id` only.
  const std::string p = "\"" + project + "\"";
  const std::string at = R"("2026-03-01T10:00:00+00:00")";
  struct Case {
    std::string name;
    std::string text;
    bool read;
  };
  // The array form lists the fields in the declared order: id, projectId, kind, sheetId, revision,
  // sequence, inputs, recordedAt. All eight are needed, so seven are refused even though the
  // missing one is last. A revision of -1 is read, but a sequence of -1 is not.
  const Case cases[] = {
      {"the required keys only", R"({"id":")" + id + R"(","projectId":)" + p + R"(,"sequence":1,"inputs":{},"recordedAt":)" + at + "}", true},
      {"optional keys null, keys in another order, white space after",
       R"({"recordedAt":)" + at + R"(,"sheetId":null,"kind":null,"revision":-1,"inputs":{"a":"b"},"sequence":2,"projectId":)" + p + R"(,"id":")" + id + "\"}\n \t",
       true},
      {"the array form", R"([")" + id + R"(",)" + p + R"(,null,null,null,3,{},)" + at + "]", true},
      {"an unknown key", R"({"id":")" + id + R"(","projectId":)" + p + R"(,"sequence":1,"inputs":{},"recordedAt":)" + at + R"(,"comment":"x"})", false},
      {"a key given twice", R"({"id":")" + id + R"(","id":")" + id + R"(","projectId":)" + p + R"(,"sequence":1,"inputs":{},"recordedAt":)" + at + "}", false},
      {"a negative sequence", R"({"id":")" + id + R"(","projectId":)" + p + R"(,"sequence":-1,"inputs":{},"recordedAt":)" + at + "}", false},
      {"a fractional sequence", R"({"id":")" + id + R"(","projectId":)" + p + R"(,"sequence":1.5,"inputs":{},"recordedAt":)" + at + "}", false},
      {"an input that is a number", R"({"id":")" + id + R"(","projectId":)" + p + R"(,"sequence":1,"inputs":{"a":1},"recordedAt":)" + at + "}", false},
      {"no recording time", R"({"id":")" + id + R"(","projectId":)" + p + R"(,"sequence":1,"inputs":{}})", false},
      {"an array of seven", R"([")" + id + R"(",)" + p + R"(,null,null,null,3,{}])", false},
      {"a character after the value", R"({"id":")" + id + R"(","projectId":)" + p + R"(,"sequence":1,"inputs":{},"recordedAt":)" + at + "}x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the listing runs. Truncating the same file on each round leaves a single draft in the
    // folder, and no case can affect the next.
    std::ofstream(drafts() / (id + ".json"), std::ios::binary | std::ios::trunc) << c.text;
    const json listed = one(list_req(project));
    if (c.read) {
      ASSERT_TRUE(listed.contains("ok")) << listed;
      ASSERT_EQ(listed["ok"].size(), 1u) << listed;
      EXPECT_EQ(listed["ok"][0]["id"], id);
      // Optional keys come back as null whether the file left them out or gave them as null.
      EXPECT_EQ(listed["ok"][0]["kind"], nullptr);
      EXPECT_EQ(listed["ok"][0]["sheetId"], nullptr);
    } else {
      // The file is the only one in the folder, and its failure must surface as an error, not as
      // an empty list.
      EXPECT_EQ(listed, kVaultError);
    }
  }
}

}  // namespace

}  // namespace unit_commands_cloud_recovery_ipc
