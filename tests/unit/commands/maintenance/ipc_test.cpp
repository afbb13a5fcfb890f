// The maintenance commands through the built program's ipc front, with technician, reader and
// administrator accounts.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/dialogs.hpp"
#include "support/ipc_session.hpp"
#include "support/ipc_team.hpp"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace unit_commands_maintenance_ipc {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using qv::test::req;
using qv::test::kAdminLogin;
using qv::test::kReaderLogin;
using qv::test::kTechLogin;

std::string error(const char* code, const std::string& message) { return qv::test::error_line(code, message); }

// The fixture adds this poste to the project before each test. A sheet can only be saved on a
// known poste, and its name "PN 4" is what a saved sheet shows.
const std::string kPoste = "44444444-4444-4444-8444-444444444444";

// The creator given here is false on purpose: the save must put the signed-in user there, whatever
// the page sends. The items must be an array, since a null is refused.
json sheet(const char* repere, const char* type = "bsp") {
  return {{"typeId", type}, {"posteId", kPoste}, {"repere", repere}, {"items", json::array()},
          {"createdBy", "quelqu’un d’autre"}};
}

// A null id is left out of the arguments, which with revision 0 asks for a new sheet. With an id,
// the revision must be the one now stored, or the save is refused as stale.
json save(const std::string& project, json id, std::int64_t revision, json doc) {
  json args = {{"projectId", project}, {"expectedRevision", revision}, {"sheet", std::move(doc)}};
  if (!id.is_null()) args["id"] = std::move(id);
  return req("maintenance_save", args);
}

// Each run is one session of the program under one account, and the reply to the n-th request is
// r[n], since r[0] comes before them. The sql helper looks at the stored rows, or alters them,
// between sessions.
class MaintenanceIpc : public qv::test::IpcTeamTest {
 protected:
  void SetUp() override {
    seed_team();
    add_poste(kPoste);
  }
};

TEST_F(MaintenanceIpc, SaveTwiceThenHistoryAndRefusalsWriteNothing) {
  // The spaces around the mark are there to be trimmed: "  P 12 " is stored as "P 12".
  auto r = run(kTechLogin, {save(project, nullptr, 0, sheet("  P 12 "))});
  const json first = json::parse(r[1]).at("ok");
  const std::string id = first.at("id");
  EXPECT_EQ(first.at("revision"), 1);
  const json& doc = first.at("sheet");
  EXPECT_EQ(doc.at("repere"), "P 12");
  // The request carries only the poste's id; the save itself fills in the poste's name.
  EXPECT_EQ(doc.at("poste"), "PN 4");
  EXPECT_NE(doc.at("createdBy"), "quelqu’un d’autre");
  // On creation both dates carry the same stamp.
  EXPECT_EQ(doc.at("createdAt"), doc.at("updatedAt"));
  EXPECT_EQ(sql("SELECT repere||'|'||revision FROM maintenance_sheets"), "P 12|1");

  // The stored sheet is sent back with another creator, to prove that an update keeps the first
  // one.
  json again = doc;
  again["createdBy"] = "autre";
  // The requests run in order in one session and build on each other: the first raises the
  // revision to 2, which makes the fifth stale, and the sixth takes the empty mark that the
  // seventh then collides with.
  r = run(kTechLogin, {
      save(project, id, 1, again),                                     // 1: revision 2
      req("maintenance_history", {{"projectId", project}, {"id", id}}),  // 2
      save(project, nullptr, 0, sheet("p 12")),                        // 3: duplicate
      save(project, nullptr, 0, sheet("", "BSP")),                     // 4: unknown type
      save(project, id, 1, again),                                     // 5: stale
      save(project, nullptr, 0, sheet("")),                            // 6: empty mark, created
      save(project, nullptr, 0, sheet(" ")),                           // 7: empty mark taken
      req("maintenance_list", {{"projectId", project}}),               // 8
  });
  const json second = json::parse(r[1]).at("ok");
  EXPECT_EQ(second.at("revision"), 2);
  EXPECT_EQ(second.at("sheet").at("createdBy"), doc.at("createdBy"));
  const json history = json::parse(r[2]).at("ok");
  // The assert stops the test before the elements are read, so a short history fails with the
  // reply's text instead of an access out of range.
  ASSERT_EQ(history.size(), 2u) << r[2];
  // History lists the newest revision first and includes the current one, not only the revisions
  // it replaced.
  EXPECT_EQ(history[0].at("revision"), 2);
  EXPECT_EQ(history[1].at("revision"), 1);
  EXPECT_EQ(history[1].at("savedBy"), "Léa PETIT");
  // "p 12" collides with the stored "P 12": marks are compared without regard to case, and the
  // message quotes the mark as it was sent.
  EXPECT_EQ(r[3], error("Validation", "La fiche « p 12 » existe déjà pour ce type sur ce poste."));
  EXPECT_EQ(r[4], error("Validation", "Type de fiche de maintenance inconnu."));
  EXPECT_EQ(r[5], error("Validation", "La fiche a été modifiée ailleurs : rechargez-la avant de continuer."));
  EXPECT_TRUE(json::parse(r[6]).contains("ok")) << r[6];
  // A mark of one space is trimmed to empty, which counts as a mark of its own and can be used
  // once for a type on a poste. The wording differs because there is no mark to quote.
  EXPECT_EQ(r[7], error("Validation", "Ce poste a déjà une fiche de ce type."));
  const json list = json::parse(r[8]).at("ok");
  EXPECT_EQ(list.at("items").size(), 2u);
  EXPECT_EQ(list.at("canEdit"), true);
  // A fresh project lists its default settings: an object whose only member is "logoHash", null.
  EXPECT_EQ(list.at("settings"), json({{"logoHash", nullptr}}));
  // The raw text is compared because parsing would hide the order of the members.
  EXPECT_TRUE(r[8].starts_with(R"({"ok":{"canEdit":true,"items":[)")) << r[8];
  EXPECT_EQ(sql("SELECT count(*) FROM maintenance_sheets"), "2");
  // Three saves succeeded, two of the first sheet and one of the empty mark. Each left one history
  // row and one audit event, and the four refusals left none.
  EXPECT_EQ(sql("SELECT count(*) FROM maintenance_sheet_history"), "3");
  EXPECT_EQ(sql("SELECT count(*) FROM audit_events WHERE action='maintenance.save'"), "3");

  // A stored sheet without its creation date cannot be saved again.
  sql("UPDATE maintenance_sheets SET payload=json_remove(payload,'$.createdAt') WHERE id='" + id + "'");
  // Revision 2 is the current one, so the refusal comes from the missing creation date and not
  // from a stale revision.
  r = run(kTechLogin, {save(project, id, 2, again)});
  EXPECT_EQ(r[1], error("Validation", "Création de la fiche incomplète."));
  EXPECT_EQ(sql("SELECT revision FROM maintenance_sheets WHERE id='" + id + "'"), "2");

  // The reader reads but writes nothing.
  r = run(kReaderLogin, {
      req("maintenance_list", {{"projectId", project}}),
      save(project, id, 2, again),
      req("maintenance_delete", {{"projectId", project}, {"id", id}, {"expectedRevision", 2}}),
      req("maintenance_history", {{"projectId", project}, {"id", id}}),
  });
  EXPECT_EQ(json::parse(r[1]).at("ok").at("canEdit"), false);
  // The id and revision sent are valid, so the account's role alone is what refuses the save and
  // the delete.
  EXPECT_EQ(r[2], error("Forbidden", "Le compte lecteur est en consultation seule."));
  EXPECT_EQ(r[3], error("Forbidden", "Le compte lecteur est en consultation seule."));
  EXPECT_EQ(json::parse(r[4]).at("ok").size(), 2u);
}

TEST_F(MaintenanceIpc, DeletePurgesANeverReplicatedSheet) {
  auto r = run(kTechLogin, {save(project, nullptr, 0, sheet("P1"))});
  const std::string id = json::parse(r[1]).at("ok").at("id");
  r = run(kTechLogin, {
      req("maintenance_delete", {{"projectId", project}, {"id", id}, {"expectedRevision", 2}}),
      req("maintenance_delete", {{"projectId", project}, {"id", id}, {"expectedRevision", 1}}),
      req("maintenance_delete", {{"projectId", project}, {"id", id}, {"expectedRevision", 1}}),
      req("maintenance_history", {{"projectId", project}, {"id", id}}),
  });
  // The sheet is at revision 1 and the request names 2: any revision other than the stored one is
  // refused, not just an older one.
  EXPECT_EQ(r[1], error("Validation", "La fiche a été modifiée ailleurs : rechargez-la avant de la supprimer."));
  EXPECT_EQ(r[2], R"({"ok":null})");
  // Repeating a successful delete is an error, since the row is gone, whereas asking for the
  // history of the purged sheet gives an empty list.
  EXPECT_EQ(r[3], error("Validation", "Fiche de maintenance introuvable."));
  EXPECT_EQ(r[4], R"({"ok":[]})");
  // The sheet and its history disappear, but a purge row keeps the id.
  EXPECT_EQ(sql("SELECT count(*) FROM maintenance_sheet_purges WHERE id='" + id + "'"), "1");
  // Counts cannot be negative, so a sum of zero proves that each of the three tables is empty. An
  // empty outbox means that nothing was queued for a sheet that never left this workstation.
  EXPECT_EQ(sql("SELECT (SELECT count(*) FROM maintenance_sheets)+(SELECT count(*) FROM maintenance_sheet_history)+"
                "(SELECT count(*) FROM sync_outbox)"),
            "0");
  EXPECT_EQ(sql("SELECT count(*) FROM audit_events WHERE action='maintenance.delete'"), "1");
}

TEST_F(MaintenanceIpc, HistoryAnswersTheNewest200) {
  auto r = run(kTechLogin, {save(project, nullptr, 0, sheet("P1"))});
  const std::string id = json::parse(r[1]).at("ok").at("id");
  // The save made revision 1 and this query adds 2 to 250, so 250 rows exist. The newest 200 are
  // then 250 down to 51.
  sql("WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i+1 FROM n WHERE i<250) "
      "INSERT INTO maintenance_sheet_history SELECT '" + id + "',i,'{}','u','Léa PETIT','t' FROM n");
  r = run(kTechLogin, {req("maintenance_history", {{"projectId", project}, {"id", id}})});
  const json history = json::parse(r[1]).at("ok");
  ASSERT_EQ(history.size(), 200u);
  EXPECT_EQ(history.front().at("revision"), 250);
  EXPECT_EQ(history.back().at("revision"), 51);
}

TEST_F(MaintenanceIpc, SettingsRules) {
  // Sixty-four characters is the accepted length. The capitals show that upper-case digits pass
  // and are stored as sent.
  const std::string hash(64, 'A');
  auto settings = [&](json value) {
    return req("maintenance_settings_save", {{"projectId", project}, {"settings", std::move(value)}});
  };
  auto r = run(kAdminLogin, {
      settings(json::object()),                                                              // 1
      settings({{"logoHash", hash}, {"other", 1}, {"footers", {{"bsp", "  Bas \n\tde page "}, {"dbc", " \n "}}}}),
      settings({{"footers", {{"BSP", "x"}}}}),                                               // 3
      settings({{"footers", nullptr}}),                                                      // 4
      settings({{"footers", {{"bsp", 12}}}}),                                                // 5
      settings({{"logoHash", std::string(63, 'a')}}),                                        // 6
      settings(json::array()),                                                               // 7
      req("maintenance_list", {{"projectId", project}}),                                     // 8
  });
  // Settings without a logo are answered with an explicit null, so the member is present in each
  // stored form checked here.
  EXPECT_EQ(r[1], R"({"ok":{"logoHash":null}})");
  // Runs of spaces, tabs and line breaks in a footer become single spaces and its ends are
  // trimmed. A footer left blank is dropped, as is the unknown member "other".
  EXPECT_EQ(r[2], R"({"ok":{"footers":{"bsp":"Bas de page"},"logoHash":")" + hash + R"("}})");
  // Type keys are matched exactly: "BSP" is unknown although "bsp" is accepted. The one message
  // covers both an unknown type and a text that is too long.
  EXPECT_EQ(r[3], error("Validation", "Bas de page trop long (160 caractères au plus) ou type de fiche inconnu."));
  // Leaving the footers out is allowed, but a null in their place is refused.
  EXPECT_EQ(r[4], error("Validation", "Bas de page des fiches invalide."));
  EXPECT_EQ(r[5], error("Validation", "Bas de page des fiches invalide."));
  EXPECT_EQ(r[6], error("Validation", "Logo de fiche invalide."));
  EXPECT_EQ(r[7], error("Validation", "Réglages des fiches invalides."));
  // Five refused saves came after the second one, and the list still shows its settings: a refusal
  // leaves the stored value alone.
  EXPECT_EQ(json::parse(r[8]).at("ok").at("settings"), json::parse(r[2]).at("ok"));
  // The stored payload is the same compact text as the reply's value, with its members in sorted
  // order.
  EXPECT_EQ(sql("SELECT payload FROM maintenance_settings"), json::parse(r[2]).at("ok").dump());
  EXPECT_EQ(sql("SELECT count(*) FROM sync_outbox"), "0");  // no central profile bound
}

TEST_F(MaintenanceIpc, SaveRefusalsAnswerInOrder) {
  // The document is taken by value, so each case changes its own copy and leaves the others alone.
  auto with = [](json doc, const char* key, json value) {
    doc[key] = std::move(value);
    return doc;
  };
  // Each case has one fault in an otherwise valid request. The one marked "ok" creates the sheet
  // "P", so the oversized case after it uses "Q" and cannot be refused as a duplicate.
  struct Case {
    json request;
    std::string expected;
  } cases[] = {
      {save(project, nullptr, 0, nullptr), "Fiche de maintenance invalide."},
      {save(project, nullptr, 0, json::array()), "Fiche de maintenance invalide."},
      {save(project, nullptr, 0, with(sheet("P"), "typeId", "inconnu")), "Type de fiche de maintenance inconnu."},
      {save(project, nullptr, 0, sheet("P\tQ")), "Repère de l’équipement invalide (80 caractères au plus)."},
      {save(project, nullptr, 0, with(sheet("P"), "logoHash", std::string(63, 'a'))), "Logo de fiche invalide."},
      {save(project, nullptr, 0, with(sheet("P"), "items", nullptr)), "Relevés de la fiche invalides."},
      {save(project, nullptr, 0, with(sheet("P"), "posteId", "ailleurs")),
       "Choisissez d’abord le poste de la fiche (Données d’entrée du chantier)."},
      {save(project, "99999999-9999-4999-8999-999999999999", 1, sheet("P")), "Fiche de maintenance introuvable."},
      {save(project, nullptr, 0, with(sheet("P"), "updatedAt", "x")), "ok"},  // stamped over by the save
      {save(project, nullptr, 0, with(sheet("Q"), "free", std::string(1'000'000, 'x'))),
       "Fiche de maintenance trop volumineuse."},
  };
  std::vector<json> requests;
  for (const auto& c : cases) requests.push_back(c.request);
  // All cases share one session, so a refusal must also leave the program able to serve the next
  // request.
  auto r = run(kTechLogin, requests);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    if (cases[i].expected == "ok") {
      EXPECT_TRUE(json::parse(r[i + 1]).contains("ok")) << r[i + 1];
    } else {
      // The printed request is cut to 200 characters because one case carries a text of a million.
      EXPECT_EQ(r[i + 1], error("Validation", cases[i].expected)) << cases[i].request.dump().substr(0, 200);
    }
  }
  // Only the case marked "ok" left a row; the audit count below proves the same for the log.
  EXPECT_EQ(sql("SELECT count(*) FROM maintenance_sheets"), "1");
  EXPECT_EQ(sql("SELECT count(*) FROM audit_events WHERE action LIKE 'maintenance.%'"), "1");
}

// The equipment mark the save stores: trimmed at both ends, at most 80 characters, no character of U+0000 to
// U+001F or U+007F to U+009F inside.
TEST_F(MaintenanceIpc, SavedMarkIsTrimmedAndHeldToItsLimits) {
  // n counts characters, not bytes: "é" takes two bytes in UTF-8 and "€" three. Eighty "€" make
  // 240 bytes and pass, while 81 "è" make 162 and are refused, so the limit is held in characters.
  auto repeated = [](const char* c, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += c;
    return s;
  };
  const std::string bad = "Repère de l’équipement invalide (80 caractères au plus).";
  // U+0085 counts as white space: it is trimmed at an end but refused inside. U+0001 is not, so it
  // is refused even at the start. "~" and U+00A0 sit just outside the refused range and are kept.
  struct Case {
    std::string repere;
    std::string stored;  // empty: refused with `bad`
  } cases[] = {
      {repeated("é", 80), repeated("é", 80)},
      {repeated("è", 81), ""},
      {repeated("€", 80), repeated("€", 80)},
      {std::string(81, 'x'), ""},
      {"\x01P", ""},
      {"\u0085 P1\t", "P1"},
      {"P\u0085Q", ""},
      {"P\x1fQ", ""},
      {"P\x7fQ", ""},
      {"P\u0080Q", ""},
      {"P\u009fQ", ""},
      {"P~Q", "P~Q"},
      {"P\u00a0Q", "P\u00a0Q"},
  };
  std::vector<json> requests;
  // The accepted marks all differ, so none of these saves on the same poste and type can fail as a
  // duplicate. The helper takes a C string, so no mark may contain a NUL.
  for (const auto& c : cases) requests.push_back(save(project, nullptr, 0, sheet(c.repere.c_str())));
  auto r = run(kTechLogin, requests);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    if (cases[i].stored.empty()) {
      EXPECT_EQ(r[i + 1], error("Validation", bad)) << cases[i].repere;
    } else {
      const json reply = json::parse(r[i + 1]);
      ASSERT_TRUE(reply.contains("ok")) << cases[i].repere << ": " << r[i + 1];
      EXPECT_EQ(reply.at("ok").at("sheet").at("repere"), cases[i].stored);
      // The row itself is read back, which proves that the stored column holds the trimmed mark as
      // well as the reply.
      EXPECT_EQ(sql("SELECT repere FROM maintenance_sheets WHERE id='" + reply.at("ok").at("id").get<std::string>() +
                    "'"),
                cases[i].stored);
    }
  }
}

// The document's own faults answer before the poste is looked up, each one for itself.
TEST_F(MaintenanceIpc, DocumentFaultsAnswerBeforeThePoste) {
  // The poste "ailleurs" is unknown and would be refused by itself. Any other message therefore
  // proves that the document's own fault was found first.
  auto elsewhere = [](const char* key, json value) {
    json doc = sheet("P");
    doc["posteId"] = "ailleurs";
    doc[key] = std::move(value);
    return doc;
  };
  // The last case is the control: an empty array is valid for "releves", so nothing is left to
  // refuse but the poste.
  struct Case {
    json doc;
    std::string expected;
  } cases[] = {
      {elsewhere("repere", "P\x7f"), "Repère de l’équipement invalide (80 caractères au plus)."},
      {elsewhere("logoHash", std::string(65, 'a')), "Logo de fiche invalide."},
      {elsewhere("logoHash", 3), "Logo de fiche invalide."},
      {elsewhere("items", json::object()), "Relevés de la fiche invalides."},
      {elsewhere("releves", nullptr), "Relevés de la fiche invalides."},
      {elsewhere("releves", json::array()), "Choisissez d’abord le poste de la fiche (Données d’entrée du chantier)."},
  };
  std::vector<json> requests;
  for (const auto& c : cases) requests.push_back(save(project, nullptr, 0, c.doc));
  auto r = run(kTechLogin, requests);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(r[i + 1], error("Validation", cases[i].expected)) << cases[i].doc.dump();
  }
  // With an unknown poste in each document, no case may leave a sheet behind.
  EXPECT_EQ(sql("SELECT count(*) FROM maintenance_sheets"), "0");
}

// The list answers for a project the user may reach: one this workstation does not hold lists no sheet; a
// project out of reach is refused.
TEST_F(MaintenanceIpc, ListAnswersOnlyForAReachableProject) {
  auto list = [](const std::string& id) { return req("maintenance_list", {{"projectId", id}}); };
  auto r = run(kTechLogin, {list("99999999-9999-4999-8999-999999999999")});
  // An unknown project is not an error here: the reply is a normal one with an empty list.
  EXPECT_EQ(json::parse(r[1]).at("ok").at("items"), json::array()) << r[1];
  // The tombstone withdraws a project that the user could reach until now, which turns the list
  // into a refusal of kind Forbidden.
  sql("INSERT INTO project_tombstones VALUES('" + project + "')");
  r = run(kTechLogin, {list(project)});
  EXPECT_EQ(r[1], error("Forbidden", "Chantier non autorisé ou habilitation locale à synchroniser. Les données et "
                                     "modifications en attente sont conservées."));
}

// A sheet is reached only through its own project, and a stored payload that no longer reads is named as
// such by the list and the save; neither refusal writes anything.
TEST_F(MaintenanceIpc, ASheetOfAnotherProjectOrUnreadableIsRefused) {
  const std::string other = "66666666-6666-4666-8666-666666666666";
  // The second project takes its creator from the existing one, so it refers to an account that is
  // really there.
  sql("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) SELECT '" + other +
      "','Autre','N-2','active','{}',created_by,'t','t' FROM projects");
  auto r = run(kTechLogin, {save(project, nullptr, 0, sheet("P1"))});
  const json first = json::parse(r[1]).at("ok");
  const std::string id = first.at("id");
  const std::string foreign = error("Validation", "Fiche de maintenance d’un autre chantier.");
  // The id, the revision and the sheet are all right, and only the project differs. Without the
  // ownership check both requests would go through.
  r = run(kTechLogin, {save(other, id, 1, first.at("sheet")),
                       req("maintenance_delete", {{"projectId", other}, {"id", id}, {"expectedRevision", 1}})});
  EXPECT_EQ(r[1], foreign);
  EXPECT_EQ(r[2], foreign);

  // The payload is cut off in the middle of an object, so it cannot be parsed, while the id and
  // revision columns stay valid.
  sql("UPDATE maintenance_sheets SET payload='{\"typeId\":' WHERE id='" + id + "'");
  const std::string unreadable = error("Validation", "Fiche de maintenance locale illisible.");
  r = run(kTechLogin, {save(project, id, 1, first.at("sheet")), req("maintenance_list", {{"projectId", project}})});
  EXPECT_EQ(r[1], unreadable);
  // One bad row does not fail the listing: it is reported with its id and reason under
  // "unreadable", and the reply is still a success.
  EXPECT_EQ(json::parse(r[2]).at("ok").at("unreadable"),
            json::array({{{"id", id}, {"refusal", "Fiche de maintenance locale illisible."}}}))
      << r[2];
  // The log names the row the listing could not read.
  EXPECT_NE(qv::test::program_log(dir.path()).find("Ligne illisible : table maintenance_sheets, id " + id + ", chantier " + project),
            std::string::npos);
  // One sheet, still at revision 1: neither the foreign requests nor the save over the unreadable
  // payload changed it.
  EXPECT_EQ(sql("SELECT revision||'|'||count(*) FROM maintenance_sheets"), "1|1");
  EXPECT_EQ(sql("SELECT count(*) FROM maintenance_sheet_history"), "1");
  EXPECT_EQ(sql("SELECT count(*) FROM audit_events WHERE action LIKE 'maintenance.%'"), "1");
}

// A stored sheet keeps its type and its poste: changing either one is refused and writes nothing.
TEST_F(MaintenanceIpc, ExistingSheetKeepsItsTypeAndItsPoste) {
  const std::string other_poste = "55555555-5555-4555-8555-555555555555";
  // The second poste belongs to the same project, so it is a valid choice in itself and the
  // refusal can only come from the change of poste.
  sql("INSERT INTO installations VALUES('" + other_poste + "','" + project + "','s1','{\"name\":\"PN 5\"}',1,'t','t')");
  auto r = run(kTechLogin, {save(project, nullptr, 0, sheet("P1"))});
  const json first = json::parse(r[1]).at("ok");
  const std::string id = first.at("id");
  // Each variant starts from the sheet as it was stored and changes a single member. All name
  // revision 1, which still holds for the third because the two refusals before it do not raise
  // it.
  auto changed = [&](const char* key, json value) {
    json doc = first.at("sheet");
    doc[key] = std::move(value);
    return save(project, id, 1, doc);
  };
  const std::string inconsistent = error("Validation", "Fiche incohérente : rechargez les fiches du chantier.");
  r = run(kTechLogin, {changed("typeId", "dbc"), changed("posteId", other_poste), changed("repere", "P2")});
  EXPECT_EQ(r[1], inconsistent);
  EXPECT_EQ(r[2], inconsistent);
  // The mark may change where the type and the poste may not, so this save succeeds.
  EXPECT_EQ(json::parse(r[3]).at("ok").at("revision"), 2) << r[3];
  EXPECT_EQ(sql("SELECT type_id||'|'||poste_id||'|'||repere||'|'||revision FROM maintenance_sheets"),
            "bsp|" + kPoste + "|P2|2");
  EXPECT_EQ(sql("SELECT count(*) FROM maintenance_sheet_history"), "2");
}

TEST_F(MaintenanceIpc, ExportsWithoutAWindowAnswerThatNoDialogCanBeShown) {
  // A PDF of 300,000 bytes sent as numbers, as the page does: read, checked, guarded, then refused by the
  // headless dialog. A file of the wrong kind is refused before; a reader may export too.
  json pdf = json::array({37, 80, 68, 70, 45});
  // After the five signature bytes the filler runs through each byte value from 0 to 255, so high
  // and zero bytes are sent too.
  for (int i = 0; i < 300'000; ++i) pdf.push_back(i % 256);
  const json files = json::array({{{"name", "Poste 12"}, {"bytes", pdf}}});
  // The same files go to the PDF and the workbook commands. Their content starts as a PDF, so the
  // workbook command refuses it before it gets to the dialog.
  auto r = run(kReaderLogin, {req("maintenance_export_pdfs", {{"projectId", project}, {"files", files}}),
                              req("maintenance_save_pdf", {{"projectId", project}, {"pdf", pdf}, {"fileName", "a"}}),
                              req("maintenance_save_xlsx", {{"projectId", project}, {"files", files}})});
  const std::string no_dialog(qv::platform::kNoDialogMessage);
  EXPECT_EQ(r[1], error("Validation", no_dialog));
  EXPECT_EQ(r[2], error("Validation", no_dialog));
  EXPECT_EQ(r[3], error("Validation", "Classeur Excel de fiche de maintenance invalide."));
}

TEST_F(MaintenanceIpc, LongNumberArraysOfOtherCommandsStayArrays) {
  // The front keeps long byte arrays as bytes for the exports; a command that takes free JSON gets its array.
  json free = json::array();
  // A long run of numbers that would all fit in a byte is the shape that could be mistaken for
  // file content.
  for (int i = 0; i < 1000; ++i) free.push_back(i % 256);
  json doc = sheet("P");
  doc["free"] = free;
  auto r = run(kTechLogin, {save(project, nullptr, 0, doc),
                            req("maintenance_list", {{"projectId", project}})});
  ASSERT_TRUE(json::parse(r[1]).contains("ok")) << r[1];
  // The reply's text must hold the array digit for digit, in the same order. Had the front stored
  // it in its byte form, the list would not write it back as this plain array.
  EXPECT_NE(r[2].find(R"("free":)" + free.dump()), std::string::npos) << r[2].substr(0, 300);
}

// Under AddressSanitizer the shadow memory and the freed-memory quarantine make a peak say nothing of the
// program's own use: the peaks are checked in the plain build only.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPeaksMeasurable = false;
#else
// A constant rather than a skipped test: under the sanitizer the sessions still run and their
// replies are still checked, only the comparison of the peak is left out.
constexpr bool kPeaksMeasurable = true;
#endif

// One ipc session as a child of its own, so that its peak memory is its own (the accounts' password hashing
// of the set-up sessions takes far more): `head`, then `mib` MiB of ",255" and `tail` on one line, then
// `next`. Answers the reply lines and the child's peak resident memory in KiB.
std::pair<std::vector<std::string>, long> big_line_session(const fs::path& home, const char* max_request,
                                                           const std::string& head, std::size_t mib,
                                                           const std::string& tail, const std::string& next) {
  const fs::path in = home / "big.jsonl";
  const fs::path out = home / "big-replies.jsonl";
  {
    // The inner block closes the file before the fork, so the child reads a complete input.
    std::ofstream f(in, std::ios::binary);
    f << head;
    std::string chunk;
    // Four characters times 1,024 make a chunk of 4,096 bytes, which divides a MiB exactly. 64 MiB
    // thus take 16,384 chunks, or 16,777,216 numbers, written without holding the line in memory.
    for (int i = 0; i < 1024; ++i) chunk += ",255";
    for (std::size_t written = 0; written < (mib << 20); written += chunk.size()) f << chunk;
    // The filler starts with a comma and ends with a number, so `head` must stop after a first
    // number in an open array and `tail` must close it.
    f << tail << "\n" << next << "\n";
  }
  // From here the child must leave through exec or _exit; if it returned, it would run the rest of
  // the tests as a second copy of this process.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Without a value given, the variable is left as inherited and the program is not told of any
    // special limit.
    if (max_request) ::setenv("QUENTROVIA_MAX_REQUEST_BYTES", max_request, 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    // 126 stands for a failed redirection and 127 for a program that could not be started, so the
    // status printed on failure tells the two apart.
    if (!std::freopen(in.c_str(), "rb", stdin) || !std::freopen(out.c_str(), "wb", stdout)) ::_exit(126);
    ::execl(QV_BINARY, QV_BINARY, "ipc", "--legacy-migration", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  // wait4 gives the usage of this one child. A total over all children would include the set-up
  // sessions, whose peaks are higher.
  EXPECT_EQ(::wait4(pid, &status, 0, &usage), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::ifstream f(out);
  std::vector<std::string> lines;
  for (std::string l; std::getline(f, l);) lines.push_back(l);
  return {lines, usage.ru_maxrss};
}

TEST_F(MaintenanceIpc, RequestOverTheSettingIsRefusedWithoutGrowingTheProcess) {
  // A 64 MiB line against a 1 MiB setting: answered, skipped unread, and the next line still served.
  auto [lines, peak] = big_line_session(
      dir.path(), "1048576", R"({"command":"maintenance_save_pdf","args":{"projectId":"p","fileName":"a","pdf":[37,80,68,70,45)",
      64, "]}}", R"({"command":"cloud_company_conflicts","args":{}})");
  // Exactly two replies: the oversized line gives one error, and its skipped remainder is not
  // taken for further requests.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], error("Validation", "Requête trop volumineuse : plus de 1048576 octets."));
  EXPECT_EQ(lines[1], R"({"ok":[]})");
  // Its peak stayed far below the line's size.
  if (kPeaksMeasurable) {
    // The peak is in KiB, so the bound is 48 MiB, less than the 64 MiB line. A process that had
    // buffered the line could not stay under it.
    EXPECT_LT(peak, 48 * 1024);
  }
}

TEST_F(MaintenanceIpc, LargeRequestToARecordCommandStaysSmall) {
  // 64 MiB of numbers beside a record argument, within the default setting: the record is read from the
  // parsed arguments, where the numbers take a byte each, not from a buffered copy of the whole text.
  auto [lines, peak] = big_line_session(
      dir.path(), nullptr,
      R"({"command":"save_project","args":{"input":{"name":"P","number":"1","status":"active","details":{}},"pad":[0)",
      64, "]}}", R"({"command":"cloud_company_conflicts","args":{}})");
  ASSERT_EQ(lines.size(), 2u);
  // This session never signs in, so the session error is the expected end. It shows that the large
  // line was accepted and read instead of being refused for its size.
  EXPECT_EQ(lines[0], error("Session", "Session verrouillée. Connectez-vous pour continuer."));
  // The text (64 MiB) and its bytes (16 Mi), far from what a value per number would take (gigabytes).
  if (kPeaksMeasurable) {
    // The line and its numbers at one byte each come to about 80 MiB. The bound of 256 MiB leaves
    // room for the program itself but not for a full json value per number.
    EXPECT_LT(peak, 256 * 1024);
  }
}

}  // namespace

}  // namespace unit_commands_maintenance_ipc
