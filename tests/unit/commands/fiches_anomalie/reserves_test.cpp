// Sheets raised from lifted VT-book reserves, and the list that raises them first.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/cahier_vt/acts.hpp"
#include "support.hpp"
#include "support/schema_db.hpp"

namespace unit_commands_fiches_anomalie_reserves {
namespace {

using namespace qv::fiches_anomalie_test;
using nlohmann::json;
namespace vt = qv::protocol::cahier_vt;

const std::string kBook = "33333333-3333-4333-8333-333333333333";
const std::string kChecksBook = "44444444-4444-4444-8444-444444444444";

vt::Reserve lifted(std::string id, std::uint32_t number, std::string date, std::string note = "") {
  vt::Reserve r;
  r.id = std::move(id);
  r.number = number;
  r.identification = "  Câble " + std::to_string(number) + " ";
  r.observations = " à reprendre ";
  r.lift = vt::Lift{std::move(date), "Jean MARTIN", "Chef de chantier", "JMA", std::move(note)};
  return r;
}

vt::CahierVt book(std::string title, std::vector<vt::Reserve> reserves) {
  vt::CahierVt b;
  b.header.title = std::move(title);
  b.header.location = "Lyon";
  b.reserves = std::move(reserves);
  return b;
}

class FaReserves : public FaStore {
 protected:
  json list_ok() {
    auto r = fa::fa_list(*state, kProject);
    EXPECT_TRUE(r) << message_of(r);
    return r ? *r : json();
  }
  // Two sheets raised: `first`'s numbered 1 (listed last), then `second`'s.
  void expect_two_raised_numbered(const std::string& first, const std::string& second) {
    const json list = list_ok();
    ASSERT_EQ(list.at("items").size(), 2u);
    EXPECT_EQ(list.at("items")[1].at("fa").at("number"), 1);
    EXPECT_EQ(list.at("items")[1].at("fa").at("reserve").at("reserveId"), first);
    EXPECT_EQ(list.at("items")[0].at("fa").at("reserve").at("reserveId"), second);
  }
  // A received act that changes `reserve`, stored as the sync stores it; `n` is its id's last digit.
  auto store_reserve_change(unsigned n, vt::Reserve reserve, const std::string& at) {
    vt::ReserveChange change;
    change.reserve = std::move(reserve);
    vt::Received received;
    received.event.id = *qv::json::Uuid::parse("00000000-0000-4000-8000-00000000000" + std::to_string(n));
    received.event.cahier_id = *qv::json::Uuid::parse(kBook);
    received.event.actor = kUser;
    received.event.actor_name = "Jean DUPONT";
    received.event.at = at;
    received.event.action.value = std::move(change);
    return db->execute("INSERT INTO cahier_vt_acts VALUES(?1,?2,?3,?4,0)", received.event.id.to_string(),
                       std::string(kProject), kBook, vt::received_act_to_json(received));
  }
};

TEST_F(FaReserves, LiftedReservesAreStoredInLiftDateOrder) {
  vt::Reserve open;
  open.id = "r-open";
  open.number = 1;
  vt::CahierVt b = book("Poste PRS-12 B", {lifted("r5", 5, "2024-03-02", "  câble remplacé "), open,
                                           lifted("r2", 2, "2024-03-01")});
  vt::Fiche f;
  f.template_title = "Signal";
  f.identification = "S 12";
  vt::Installation inst;
  inst.label = "C2";
  inst.cells["op1"] = "R2";
  f.installations.push_back(inst);
  b.fiches.push_back(f);
  add_book(kBook, b);

  const json list = list_ok();
  ASSERT_EQ(list.at("items").size(), 2u);
  EXPECT_TRUE(list.at("reprises").empty());
  // Reserve 2 was lifted first, so it took the first number; the list runs by number descending.
  const json& second = list.at("items")[0].at("fa");
  const json& first = list.at("items")[1].at("fa");
  EXPECT_EQ(first.at("number"), 1);
  EXPECT_EQ(first.at("reserve").at("reserveId"), "r2");
  EXPECT_EQ(first.at("installation"), "Signal");
  EXPECT_EQ(first.at("installationName"), "C2");
  EXPECT_EQ(second.at("number"), 2);
  EXPECT_EQ(second.at("subject"), "Câble 5");
  EXPECT_EQ(second.at("description"), "à reprendre");
  EXPECT_EQ(second.at("poste"), "PRS 12");
  EXPECT_EQ(second.at("centre"), "Lyon");
  EXPECT_EQ(second.at("reprise"), true);
  EXPECT_EQ(second.at("createdBy"), kUser);
  EXPECT_EQ(second.at("closure"),
            json::parse(R"({"observation":"Repris VT — réserve R5 levée (Cahier VT Poste PRS-12 B) : câble remplacé",)"
                        R"("signature":{"date":"2024-03-02","function":"Chef de chantier","name":"Jean MARTIN"}})"));
  EXPECT_EQ(list.at("items")[0].at("id"), fa::reprise_fiche_id(kBook, "r5"));
  EXPECT_EQ(list.at("nextNumber"), 3);

  // Covered reserves raise nothing the second time.
  EXPECT_EQ(list_ok().at("items").size(), 2u);
  EXPECT_EQ(count("SELECT count(*) FROM fiches_anomalie"), 2);
}

// A listing on a disk that takes no write (here a database that refuses every write): the lifted reserves it works
// out and the sheets they raise cannot be stored, and the listing answers from what it read, the sheets offered
// unsaved; the next listing on a disk that takes writes stores both.
TEST_F(FaReserves, AListingThatCannotStoreWhatItWorkedOutAnswersFromWhatItReadAndStoresItLater) {
  add_book(kBook, book("Poste 12", {lifted("r4", 4, "2024-03-01")}));
  ASSERT_TRUE(db->execute_batch("PRAGMA query_only=1"));
  const json read = list_ok();
  EXPECT_TRUE(read.at("items").empty());
  ASSERT_EQ(read.at("reprises").size(), 1u);
  EXPECT_EQ(read.at("reprises")[0].at("id"), fa::reprise_fiche_id(kBook, "r4"));
  EXPECT_EQ(read.at("reprises")[0].at("fa").at("number"), 0);
  ASSERT_TRUE(db->execute_batch("PRAGMA query_only=0"));
  EXPECT_EQ(count("SELECT count(*) FROM cahier_vt_lifted_reserves"), 0);
  const json stored = list_ok();
  ASSERT_EQ(stored.at("items").size(), 1u);
  EXPECT_EQ(stored.at("items")[0].at("id"), fa::reprise_fiche_id(kBook, "r4"));
  EXPECT_TRUE(stored.at("reprises").empty());
  EXPECT_EQ(count("SELECT count(*) FROM cahier_vt_lifted_reserves"), 1);
}

TEST_F(FaReserves, ReservesLiftedTheSameDayAreNumberedInTheirBooksOrder) {
  add_book(kBook, book("Poste 12", {lifted("r4", 4, "2024-03-01"), lifted("r3", 3, "2024-03-01")}));
  expect_two_raised_numbered("r3", "r4");
}

// A reserve made by an act the platform has not numbered yet may share its number with another: lifted the same
// day, the two are numbered in the book's order.
TEST_F(FaReserves, ReservesSharingANumberAreNumberedInTheirBooksOrder) {
  add_book(kBook, book("Poste 12", {lifted("r7", 7, "2024-03-01")}));
  ASSERT_TRUE(store_reserve_change(1, lifted("r9", 7, "2024-03-01"), "2024-03-01T10:00:00+00:00"));
  expect_two_raised_numbered("r7", "r9");
}

// A reserve named by a record only (its lift made the pointage "C") is placed on that record's sheet, not on an
// earlier one whose records name another reserve or none.
TEST_F(FaReserves, AReserveNamedByARecordIsPlacedOnThatRecordsSheet) {
  vt::CahierVt b = book("Poste 12", {lifted("r2", 2, "2024-03-01")});
  auto sheet_with = [](std::string title, std::string identification, vt::Record record) {
    vt::Fiche f;
    f.template_title = std::move(title);
    f.identification = std::move(identification);
    f.records["p1"] = std::move(record);
    return f;
  };
  vt::Record plain;
  plain.value = "C";
  vt::Record other = plain;
  other.lifted_reserve = 7;
  vt::Record named = plain;
  named.lifted_reserve = 2;
  b.fiches = {sheet_with("Aiguille", "A 1", plain), sheet_with("Circuit", "CdV 3", other),
              sheet_with("Signal", "S 12", named)};
  add_book(kBook, b);
  const json list = list_ok();
  ASSERT_EQ(list.at("items").size(), 1u);
  const json& s = list.at("items")[0].at("fa");
  EXPECT_EQ(s.at("installation"), "Signal");
  EXPECT_EQ(s.at("installationName"), "S 12");
}

TEST_F(FaReserves, ChecksBooksRaiseSheetsOfTheirOwnClass) {
  vt::CahierVt b = book("Cahier de contrôles poste Vénissieux", {lifted("c1", 3, "2024-01-01")});
  b.kind = "controles";
  add_book(kChecksBook, b);
  const json list = list_ok();
  ASSERT_EQ(list.at("items").size(), 1u);
  const json& s = list.at("items")[0].at("fa");
  EXPECT_EQ(s.at("origin"), "Contrôles");
  EXPECT_EQ(s.at("poste"), "Vénissieux");
  EXPECT_EQ(s.at("reserve").at("cahierTitle"), "Cahier de contrôles Cahier de contrôles poste Vénissieux");
  EXPECT_TRUE(s.at("closure").at("observation").get<std::string>().starts_with("Repris contrôles — réserve R3"));
  EXPECT_EQ(list.at("nextNumbers"), json::parse(R"({"controles":2,"vt":1})"));
}

TEST_F(FaReserves, AReaderGetsTheCandidatesBackAndNothingIsStored) {
  add_book(kBook, book("Poste 12", {lifted("r5", 5, "2024-03-02"), lifted("r2", 2, "2024-03-01")}));
  sign_in("reader", "00000000-0000-4000-8000-0000000000b2");
  for (int run = 0; run < 2; ++run) {
    const json list = list_ok();
    EXPECT_TRUE(list.at("items").empty());
    ASSERT_EQ(list.at("reprises").size(), 2u);
    EXPECT_EQ(list.at("reprises")[0].at("id"), fa::reprise_fiche_id(kBook, "r2"));
    EXPECT_EQ(list.at("reprises")[0].at("fa").at("number"), 0);
    EXPECT_EQ(list.at("reprises")[0].at("fa").at("createdBy"), "00000000-0000-4000-8000-0000000000b2");
    EXPECT_EQ(list.at("reprises")[1].at("fa").at("reserve").at("reserveNumber"), 5);
    EXPECT_EQ(list.at("canManage"), false);
  }
  EXPECT_EQ(count("SELECT count(*) FROM fiches_anomalie"), 0);
}

// The folded book counts: a lift made by an act raises a sheet, unless the act's operation was refused.
TEST_F(FaReserves, LiftsMadeByActsCountUnlessTheirOperationWasRefused) {
  vt::Reserve r7;
  r7.id = "r7";
  r7.number = 7;
  r7.identification = "Borne";
  vt::Reserve r8 = r7;
  r8.id = "r8";
  r8.number = 8;
  add_book(kBook, book("Poste 12", {r7, r8}));
  auto act = [&](unsigned n, vt::Reserve r) {
    r.lift = vt::Lift{"2024-04-0" + std::to_string(n), "Jean MARTIN", "Chef", "JMA", ""};
    EXPECT_TRUE(store_reserve_change(n, std::move(r), "2024-04-01T10:00:00+00:00"));
  };
  act(1, r7);
  act(2, r8);
  ASSERT_TRUE(db->execute("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,"
                          "created_at) VALUES('op2','00000000-0000-4000-8000-000000000002',?1,'cahier_vt_act','{}',"
                          "'rejected','t')",
                          std::string(kProject)));
  const json list = list_ok();
  ASSERT_EQ(list.at("items").size(), 1u);
  EXPECT_EQ(list.at("items")[0].at("fa").at("reserve").at("reserveId"), "r7");
  EXPECT_EQ(list.at("items")[0].at("fa").at("closure").at("signature").at("date"), "2024-04-01");
}

// The lifted reserves a listing worked out are kept per book and dropped by any write that can change them:
// the book, one of its acts, the outbox state of an act. The reader's listings store no sheet, so each one
// shows what the book holds at that moment.
TEST_F(FaReserves, KeptLiftsFollowEveryWriteOfTheBookAndItsActs) {
  vt::Reserve r7;
  r7.id = "r7";
  r7.number = 7;
  r7.identification = "Borne";
  vt::Reserve r8 = r7;
  r8.id = "r8";
  r8.number = 8;
  add_book(kBook, book("Poste 12", {r7, r8}));
  sign_in("reader", "00000000-0000-4000-8000-0000000000b2");
  auto reprises = [&] {
    const json list = list_ok();
    std::string out;
    for (const auto& r : list.at("reprises")) out += r.at("fa").at("reserve").at("reserveId").get<std::string>() + " ";
    return out;
  };
  EXPECT_EQ(reprises(), "");
  EXPECT_EQ(text("SELECT reserve_ids FROM cahier_vt_lifted_reserves"), "[]");
  EXPECT_EQ(reprises(), "");  // read from what was kept

  vt::Reserve lifted_r7 = r7;
  lifted_r7.lift = vt::Lift{"2024-04-01", "Jean MARTIN", "Chef", "JMA", ""};
  ASSERT_TRUE(store_reserve_change(1, std::move(lifted_r7), "2024-04-01T10:00:00+00:00"));
  EXPECT_EQ(reprises(), "r7 ");
  ASSERT_TRUE(db->execute("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,"
                          "created_at) VALUES('op1','00000000-0000-4000-8000-000000000001',?1,'cahier_vt_act','{}',"
                          "'pending','t')",
                          std::string(kProject)));
  EXPECT_EQ(reprises(), "r7 ");
  ASSERT_TRUE(db->execute("UPDATE sync_outbox SET status='rejected' WHERE operation_id='op1'"));
  EXPECT_EQ(reprises(), "");
  ASSERT_TRUE(db->execute("UPDATE sync_outbox SET status='pending' WHERE operation_id='op1'"));
  EXPECT_EQ(reprises(), "r7 ");
  ASSERT_TRUE(db->execute("DELETE FROM cahier_vt_acts"));
  EXPECT_EQ(reprises(), "");

  r8.lift = vt::Lift{"2024-04-02", "Jean MARTIN", "Chef", "JMA", ""};
  ASSERT_TRUE(db->execute("UPDATE cahiers_vt SET payload=?1 WHERE id=?2",
                          vt::cahier_vt_to_json(book("Poste 12", {r7, r8})), kBook));
  EXPECT_EQ(reprises(), "r8 ");
  vt::CahierVt trashed = book("Poste 12", {r7, r8});
  trashed.trashed_at = "2024-04-03T10:00:00+00:00";
  ASSERT_TRUE(db->execute("UPDATE cahiers_vt SET payload=?1 WHERE id=?2", vt::cahier_vt_to_json(trashed), kBook));
  EXPECT_EQ(reprises(), "");
  EXPECT_EQ(count("SELECT count(*) FROM fiches_anomalie"), 0);
}

// A sheet filed by hand for a lifted reserve stands for it: no sheet is raised for that reserve, unless the filed
// one was cancelled.
TEST_F(FaReserves, ASheetFiledForAReserveCoversItUnlessCancelled) {
  add_book(kBook, book("Poste 12", {lifted("r5", 5, "2024-03-02"), lifted("r2", 2, "2024-03-01")}));
  for (auto [reserve, number] : {std::pair{"r5", 5u}, std::pair{"r2", 2u}}) {
    FicheAnomalie filed = sheet("VT", number);
    filed.reserve = qv::protocol::fiche_anomalie::ReserveLink{kBook, reserve, number, "Cahier VT Poste 12"};
    ASSERT_TRUE(fa::fa_save(*state, kProject, std::nullopt, 0, filed));
  }
  ASSERT_TRUE(db->execute("UPDATE fiches_anomalie SET payload=json_set(payload,'$.status','annulee') WHERE "
                          "json_extract(payload,'$.reserve.reserveId')='r2'"));
  list_ok();
  EXPECT_EQ(count("SELECT count(*) FROM fiches_anomalie"), 3);
  EXPECT_EQ(count("SELECT count(*) FROM fiches_anomalie WHERE id='" + fa::reprise_fiche_id(kBook, "r2") + "'"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM fiches_anomalie WHERE id='" + fa::reprise_fiche_id(kBook, "r5") + "'"), 0);
}

// A candidate whose save fails after its row was written must leave nothing behind.
TEST_F(FaReserves, ARefusedCandidateLeavesNoRow) {
  add_project("p-local", "active");
  add_book(kBook, book("Poste 12", {lifted("r5", 5, "2024-03-02"), lifted("r2", 2, "2024-03-01")}), "p-local");
  bind();  // the project id is no UUID: queuing its sheets is refused after their rows are written
  ASSERT_TRUE(db->execute("INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,"
                          "expires_at,role) VALUES('p-local',1,1,0,4102444800,'responsable')"));
  qv::SessionUser user;
  user.id = kUser;
  user.role = qv::Role::Technician;
  auto refused = fa::create_fiches_from_reserves(*db, user, "p-local", process);
  ASSERT_TRUE(refused) << message_of(refused);
  EXPECT_EQ(refused->size(), 2u);
  for (const auto& c : *refused) EXPECT_EQ(c.sheet.number, 0u) << "a refused candidate keeps no number";
  EXPECT_EQ(count("SELECT count(*) FROM fiches_anomalie"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM audit_events WHERE action='fiche_anomalie.save'"), 0);
}

TEST_F(FaReserves, ListAnswersItsKeysAndOrder) {
  ASSERT_TRUE(db->execute("UPDATE projects SET details_json=?1 WHERE id=?2",
                          std::string(R"({"faRecipients":["a@b.fr","c@d.fr"]})"), std::string(kProject)));
  for (auto [origin, number] : {std::pair{"VT", 1u}, std::pair{"Contrôles", 2u}, std::pair{"VT", 3u}}) {
    ASSERT_TRUE(fa::fa_save(*state, kProject, std::nullopt, 0, sheet(origin, number)));
  }
  const json list = list_ok();
  std::vector<std::string> keys;
  for (const auto& [k, v] : list.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"canManage", "company", "items", "me", "nextNumber", "nextNumbers",
                                            "reprises", "role", "settings", "unreadable"}));
  std::vector<std::pair<std::string, int>> order;
  for (const json& item : list.at("items")) order.emplace_back(item.at("fa").at("origin"), item.at("fa").at("number"));
  EXPECT_EQ(order, (std::vector<std::pair<std::string, int>>{{"VT", 3}, {"Contrôles", 2}, {"VT", 1}}));
  EXPECT_TRUE(list.at("items")[0].at("sync").is_null());
  EXPECT_EQ(list.at("company"), "entreprise");
  EXPECT_EQ(list.at("me"), kUser);
  EXPECT_EQ(list.at("role"), "responsable");
  EXPECT_EQ(list.at("canManage"), true);
  EXPECT_EQ(list.at("nextNumber"), 4);
  EXPECT_EQ(list.at("nextNumbers"), json::parse(R"({"controles":3,"vt":4})"));
  EXPECT_EQ(list.at("settings"), json::parse(R"({"orderNumber":"","recipients":["a@b.fr","c@d.fr"]})"));

  auto empty = fa::fa_list(*state, kOtherProject);
  ASSERT_TRUE(empty);
  EXPECT_EQ((*empty).at("nextNumbers"), json::parse(R"({"controles":1,"vt":1})"));
  EXPECT_TRUE((*empty).at("items").empty());

  ASSERT_TRUE(db->execute("UPDATE fiches_anomalie SET payload='{' WHERE number=1"));
  const auto unreadable = db->query_row<std::string>("SELECT id FROM fiches_anomalie WHERE number=1");
  ASSERT_TRUE(unreadable);
  std::vector<std::string> logged;
  {
    qv::database::testing::LogCapture log;
    auto named = fa::fa_list(*state, kProject);
    ASSERT_TRUE(named) << named.error().diagnostic();
    // Named with the refusal of its kind, the other sheets listed.
    EXPECT_EQ(named->at("unreadable"),
              json::array({{{"id", *unreadable}, {"refusal", std::string(fa::kUnreadableMessage)}}}));
    EXPECT_EQ(named->at("items").size(), list.at("items").size() - 1);
    logged = log.lines();
  }
  // The log names the row the listing could not read.
  EXPECT_EQ(logged, (std::vector<std::string>{"error|quentrovia_studio_lib::database|Ligne illisible : table "
                                              "fiches_anomalie, id " + *unreadable + ", chantier " +
                                              std::string(kProject) +
                                              " ; la liste la nomme et donne les autres lignes"}));
}

TEST(FaPoste, HeaderTextsAndTitleGiveThePoste) {
  struct Case {
    const char* title;
    const char* location;
    const char* poste;
  };
  const Case cases[] = {
      {"Poste PRS-12 B", "", "PRS 12"},
      {"prci12a", "", "PRCI 12A"},
      {"PRCI 12AB", "", "PRCI 12AB"},
      {"Cahier VT poste Lyon Part-Dieu", "XPRS 5", "Lyon Part-Dieu"},
      {"Poste ", "", "Poste "},
      {"", "", ""},
      {"sei+ 4", "", "SEI+ 4"},
      {"sei 4", "", "SEI 4"},
      {"Titre", "pai - 7", "PAI 7"},
      // The token's final letter: A to Z, taken when no letter or digit follows it, at the end or not.
      {"Cahier PRS 12Z", "", "PRS 12Z"},
      {"PRS 12A nord", "", "PRS 12A"},
      {"PRS 12, voie 1", "", "PRS 12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    vt::CahierVt b;
    b.header.title = c.title;
    b.header.location = c.location;
    EXPECT_EQ(fa::poste_from_cahier(b), c.poste);
  }
}

// Sheets are walked in order; within one sheet installations come before records; a sheet made from a
// generic one names the generic sheet's template.
TEST(FaReserveCandidate, FirstSheetNamingTheReserveGivesTheInstallation) {
  vt::CahierVt b = book("", {lifted("r4", 4, "2024-05-01")});
  vt::Fiche generic;
  generic.id = "g1";
  generic.template_title = "Aiguille (générique)";
  b.generics.push_back(generic);
  vt::Fiche first;
  first.template_title = "Aiguille";
  first.identification = "A 12";
  first.generic_id = "g1";
  first.records["op1"].lifted_reserve = 4u;
  vt::Fiche third;
  third.template_title = "Signal";
  vt::Installation inst;
  inst.label = "C4";
  inst.lifted["op2"] = 4u;
  third.installations.push_back(inst);
  b.fiches = {first, vt::Fiche{}, third};

  fa::Candidate c = fa::reserve_candidate(kBook, b, b.reserves[0], fa::poste_from_cahier(b));
  EXPECT_EQ(c.sheet.installation, "Aiguille (générique)");
  EXPECT_EQ(c.sheet.installation_name, "A 12");
  EXPECT_EQ(c.sheet.poste, "");
  EXPECT_EQ(c.sheet.reserve->cahier_title, "Cahier VT ");
  EXPECT_EQ(c.sheet.closure->observation, "Repris VT — réserve R4 levée (Cahier VT )");

  b.fiches.erase(b.fiches.begin());
  c = fa::reserve_candidate(kBook, b, b.reserves[0], "");
  EXPECT_EQ(c.sheet.installation, "Signal");
  EXPECT_EQ(c.sheet.installation_name, "C4");
  b.fiches.clear();
  c = fa::reserve_candidate(kBook, b, b.reserves[0], "");
  EXPECT_EQ(c.sheet.installation, "");
  EXPECT_EQ(c.sheet.installation_name, "");
}

TEST(FaRepriseId, IsAStableVersion4Uuid) {
  const std::string id = fa::reprise_fiche_id("book", "r1");
  EXPECT_EQ(id, fa::reprise_fiche_id("book", "r1"));
  EXPECT_NE(id, fa::reprise_fiche_id("book", "r2"));
  ASSERT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '4');
  EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
  // Every workstation derives the same one: the first 16 bytes of the seed's SHA-256, version and variant set.
  EXPECT_EQ(fa::reprise_fiche_id(kBook, "r5"), "2ad05ca1-5c14-40ab-8ad7-8a1b38fedfce");
}

}  // namespace

}  // namespace unit_commands_fiches_anomalie_reserves
