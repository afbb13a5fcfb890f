// list_companies, save_company (store_company) and delete_company on a migrated database.

#include <string>

#include <gtest/gtest.h>

#include "commands/companies/store.hpp"
#include "commands/companies/companies.hpp"
#include "commands/companies/company_logo.hpp"
#include "domain/json/json.hpp"
#include "support.hpp"

namespace unit_commands_companies_companies {
namespace pj = qv::commands::companies;
using namespace qv::companies_test;
using qv::Role;

namespace {

// Drives the company commands directly against a signed-in state and its database, comparing exact
// replies and messages and then reading the tables for what was stored. Tests go through the
// helpers: save wraps store_company, create returns the id that later steps need, list reads the
// companies back. Revisions link the steps: a company starts at 1 and each accepted change or
// deletion adds one, so a step must pass the number left by the previous accepted one. Refused
// calls leave it unchanged. The last test needs no fixture and checks the name key alone.
class Companies : public SignedIn {
 protected:
  // The argument order differs from store_company: name comes first so the rest can be left out.
  // With no id and no revision the call creates a company. On an update, leaving out the logo
  // clears the stored one.
  qv::Result<pj::CompanySummary> save(std::string_view name, std::optional<std::string> id = std::nullopt,
                                      std::optional<std::int64_t> revision = std::nullopt,
                                      std::optional<std::string> logo = std::nullopt) {
    return qv::commands::companies::store_company(app, *state, id, revision, name, logo);
  }
  // Uses EXPECT because ASSERT returns without a value and cannot stand in a function returning a
  // string. A failed save yields an empty id.
  std::string create(std::string_view name) {
    auto r = save(name);
    EXPECT_TRUE(r) << r.error().diagnostic();
    return r ? r->id : std::string();
  }
  // Writes the row straight into the table, so any status can be set up without going through a
  // project command. The ASSERT ends only this helper, not the test that called it.
  void add_project(const std::string& company, const std::string& status) {
    auto r = db->execute(
        "INSERT INTO projects(id,name,number,company_id,status,details_json,created_by,created_at,updated_at) "
        "VALUES(?1,'Chantier','N1',?2,?3,'{}',?4,'t','t')",
        qv::new_id(), company, status, kTechnician);
    ASSERT_TRUE(r) << r.error().text();
  }
  std::vector<pj::CompanySummary> list() {
    auto r = pj::list_companies(*state);
    EXPECT_TRUE(r) << r.error().diagnostic();
    return r ? *r : std::vector<pj::CompanySummary>{};
  }
};

}  // namespace

TEST_F(Companies, CreateAnswersTheSummaryInItsKeyOrder) {
  // Half a second is added so that the stored time must show its fraction, .500; a time on the
  // whole second is written without one, as the deletion test shows.
  clock.advance(std::chrono::milliseconds(500));
  auto saved = save("  Signalisation Électrique du Nord \t");
  ASSERT_TRUE(saved) << saved.error().diagnostic();
  EXPECT_EQ(saved->id.size(), 36u);
  // The whole text is compared, not parsed fields, which fixes the key order and the fact that
  // absent values appear as null instead of being dropped.
  EXPECT_EQ(qv::json::to_json(*saved),
            R"({"id":")" + saved->id +
                R"(","name":"Signalisation Électrique du Nord","logoHash":null,"revision":1,"createdBy":")" +
                kTechnician + R"(","deletedAt":null,"projectCount":0})");
  auto row = *db->query_row<std::string, std::string, std::int64_t, std::string, std::string, std::string>(
      "SELECT name,name_key,revision,created_at,updated_at,created_by FROM companies WHERE id=?1", saved->id);
  EXPECT_EQ(std::get<1>(row), "signalisation électrique du nord");
  EXPECT_EQ(std::get<2>(row), 1);
  // Creation stamps both columns with the same instant.
  EXPECT_EQ(std::get<3>(row), std::get<4>(row));
  EXPECT_EQ(std::get<3>(row), "2026-05-28T20:26:40.500+00:00");
  EXPECT_EQ(std::get<5>(row), kTechnician);
  EXPECT_EQ(count("SELECT count(*) FROM audit_events WHERE action='company_saved' AND entity_type='company'"), 1);
  // Companies are shared by their own synchronisation: nothing is queued for replication.
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox"), 0);
}

TEST_F(Companies, NamesAreTrimmedBoundedAndUniqueWithoutRegardToCase) {
  const std::string name_message = "Renseignez le nom de l’entreprise (200 caractères maximum).";
  const std::string exists_message = "Cette entreprise existe déjà. Sélectionnez-la dans la liste.";
  EXPECT_EQ(message(save("")), name_message);
  // Trimming also covers the no-break space and the ideographic space, so a name made only of
  // these counts as empty.
  EXPECT_EQ(message(save(" \t\u00a0\u3000 ")), name_message);
  EXPECT_EQ(message(save(std::string(201, 'a'))), name_message);
  // The limit counts UTF-8 bytes after trimming: 199 plus the two bytes of é makes 201, although
  // that is only 200 characters.
  EXPECT_EQ(message(save(" " + std::string(199, 'b') + "é ")), name_message);  // 201 bytes once trimmed
  // 202 bytes as typed, 200 once trimmed: the bound is inclusive and is applied after the trim.
  EXPECT_EQ(message(save(" " + std::string(200, 'c') + " ")), "ok");

  const std::string id = create("Électricité Ferroviaire");
  EXPECT_EQ(message(save("ÉLECTRICITÉ FERROVIAIRE")), exists_message);
  EXPECT_EQ(message(save(" électricité ferroviaire ")), exists_message);
  // Renaming a company to another case of its own name is no clash.
  auto renamed = save("ÉLECTRICITÉ FERROVIAIRE", id, 1);
  ASSERT_TRUE(renamed) << renamed.error().diagnostic();
  EXPECT_EQ(renamed->name, "ÉLECTRICITÉ FERROVIAIRE");
  EXPECT_EQ(renamed->revision, 2);
  // …but not to the name of another one.
  const std::string other = create("Autre");
  EXPECT_EQ(message(save("électricité ferroviaire", other, 1)), exists_message);
  // The 200-byte name, the renamed company and Autre; none of the refused saves left a row.
  EXPECT_EQ(count("SELECT count(*) FROM companies"), 3);
}

TEST_F(Companies, ChangesFollowTheRevisionAndTheAuthor) {
  const std::string stale_message = "L’entreprise a changé. Actualisez la liste.";
  const std::string id = create("Alpha");
  // The stored revision is 1. A higher one, a missing one and the largest possible one are all
  // stale: only an exact match passes.
  EXPECT_EQ(message(save("Alpha 2", id, 2)), stale_message);
  EXPECT_EQ(message(save("Alpha 2", id, std::nullopt)), stale_message);
  EXPECT_EQ(message(save("Alpha 2", id, std::numeric_limits<std::int64_t>::max())), stale_message);
  EXPECT_EQ(message(save("Alpha 2", "3f9a6a55-0c1b-4a57-9e4b-4f3c2d1e0a99", 1)), "Entreprise introuvable.");
  auto changed = save("Alpha 2", id, 1);
  ASSERT_TRUE(changed) << changed.error().diagnostic();
  EXPECT_EQ(changed->revision, 2);
  EXPECT_EQ(*changed->created_by, kTechnician);
  EXPECT_EQ(*db->query_row<std::int64_t>("SELECT revision FROM companies WHERE id=?1", id), 2);
  EXPECT_EQ(message(save("Alpha 3", id, 1)), stale_message);

  // Another technician may neither change nor delete it; an administrator may, and the creator stays.
  sign_in(kOtherTechnician, Role::Technician);
  const std::string owner_message = "Seul l’administrateur ou le créateur peut gérer cette entreprise.";
  // Revision 2 is the current one, so the refusal can only come from the ownership rule.
  EXPECT_EQ(message(save("Alpha 3", id, 2)), owner_message);
  EXPECT_EQ(message(pj::delete_company(*state, id, 2)), owner_message);
  sign_in(kAdmin, Role::Admin);
  auto by_admin = save("Alpha 3", id, 2);
  ASSERT_TRUE(by_admin) << by_admin.error().diagnostic();
  EXPECT_EQ(*by_admin->created_by, kTechnician);
  EXPECT_EQ(by_admin->revision, 3);

  // A company without a recorded creator belongs to administrators only.
  ASSERT_TRUE(db->execute(
      "INSERT INTO companies(id,name,name_key,revision,created_at,updated_at) "
      "VALUES('0d3c4b5a-0000-4000-8000-000000000001','Ancienne','ancienne',4,'t','t')"));
  auto old = save("Ancienne SA", "0d3c4b5a-0000-4000-8000-000000000001", 4);
  ASSERT_TRUE(old) << old.error().diagnostic();
  EXPECT_FALSE(old->created_by.has_value());
  sign_in(kTechnician, Role::Technician);
  // The administrator's save raised this row from 4 to 5, so the revision matches and the missing
  // creator is what stops the technician.
  EXPECT_EQ(message(pj::delete_company(*state, "0d3c4b5a-0000-4000-8000-000000000001", 5)), owner_message);

  // Readers list but change nothing.
  sign_in(kReader, Role::Reader);
  const std::string reader_message = "Le compte lecteur est en consultation seule.";
  auto refused = save("Nouvelle");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), qv::ErrorKind::Forbidden);
  EXPECT_EQ(refused.error().message(), reader_message);
  EXPECT_EQ(message(save("Alpha 4", id, 3)), reader_message);
  EXPECT_EQ(message(pj::delete_company(*state, id, 3)), reader_message);
  EXPECT_EQ(list().size(), 2u);
  // Alpha, Alpha 2, Alpha 3 and Ancienne SA. Refused saves write no event, nor does the row
  // inserted by hand.
  EXPECT_EQ(count("SELECT count(*) FROM audit_events WHERE action='company_saved'"), 4);
}

// A company whose revision cannot be raised any further is refused as stale, and stays as it was.
TEST_F(Companies, AtTheHighestRevisionAChangeIsStale) {
  const std::string id = create("Alpha");
  constexpr std::int64_t kHighest = std::numeric_limits<std::int64_t>::max();
  // Set by SQL because the commands raise a revision only one step at a time. The save below
  // passes the matching number, so it is refused for lack of a next value, not for a mismatch.
  ASSERT_TRUE(db->execute("UPDATE companies SET revision=?1 WHERE id=?2", kHighest, id));
  EXPECT_EQ(message(save("Alpha 2", id, kHighest)), "L’entreprise a changé. Actualisez la liste.");
  EXPECT_EQ(*db->query_row<std::int64_t>("SELECT revision FROM companies WHERE id=?1", id), kHighest);
  EXPECT_EQ(*db->query_row<std::string>("SELECT name FROM companies WHERE id=?1", id), "Alpha");
}

TEST_F(Companies, LogoIsVerifiedBeforeItIsAttached) {
  const std::string id = create("Logos SA");
  // Upper-case digits fail the check on the hash's form. The same length in lower case passes it
  // and fails later, with a Storage error, because no such logo was imported.
  EXPECT_EQ(message(save("Logos SA", id, 1, std::string(64, 'A'))), "Logo invalide.");
  auto missing = save("Logos SA", id, 1, std::string(64, 'a'));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), qv::ErrorKind::Storage);

  const fs::path file = dir.path() / "logo.png";
  write_file(file, small_png());
  auto hash = pj::import_company_logo(*state, app, file);
  ASSERT_TRUE(hash) << hash.error().diagnostic();
  // Still revision 1: the two refused logos did not touch the company.
  auto with_logo = save("Logos SA", id, 1, *hash);
  ASSERT_TRUE(with_logo) << with_logo.error().diagnostic();
  EXPECT_EQ(with_logo->logo_hash, *hash);
  EXPECT_EQ(list()[0].logo_hash, *hash);
  // A save without a logo removes it.
  auto without = save("Logos SA", id, 2);
  ASSERT_TRUE(without);
  EXPECT_EQ(list()[0].logo_hash, std::nullopt);
}

TEST_F(Companies, DeletionMarksTheCompanyAndFreesItsName) {
  const std::string id = create("Beta");
  // Three different statuses, so that the count of 3 further down shows that projects are counted
  // whatever their status.
  add_project(id, "active");
  add_project(id, "archived");
  add_project(id, "completed");
  create("alpha");
  create("Zeta");

  EXPECT_EQ(message(pj::delete_company(*state, id, 2)),
            "L’entreprise a changé. Actualisez la liste avant de la supprimer.");
  // Moves the clock from :40 to :43, which tells the deletion time apart from the creation time.
  clock.advance_seconds(3);
  ASSERT_TRUE(pj::delete_company(*state, id, 1));
  // Deletion raised the revision to 2, so this call is up to date and is refused because of the
  // deletion mark alone.
  EXPECT_EQ(message(pj::delete_company(*state, id, 2)), "Cette entreprise a été supprimée de la liste.");
  EXPECT_EQ(message(save("Beta", id, 2)), "Cette entreprise a été supprimée de la liste.");
  EXPECT_EQ(message(pj::delete_company(*state, "3f9a6a55-0c1b-4a57-9e4b-4f3c2d1e0a99", 1)), "Entreprise introuvable.");
  // A revision at the top of its range cannot be raised: refused, the row left as it was.
  ASSERT_TRUE(db->execute(
      "INSERT INTO companies(id,name,name_key,revision,created_at,updated_at,created_by) "
      "VALUES('0d3c4b5a-0000-4000-8000-000000000002','Omega','omega',9223372036854775807,'t','t',?1)",
      kTechnician));
  EXPECT_EQ(message(pj::delete_company(*state, "0d3c4b5a-0000-4000-8000-000000000002",
                                       std::numeric_limits<std::int64_t>::max())),
            "L’entreprise a changé. Actualisez la liste avant de la supprimer.");
  // SQLite turns an integer sum that overflows into a floating-point value; typeof shows that the
  // revision was not rewritten that way.
  EXPECT_EQ(count("SELECT count(*) FROM companies WHERE deleted_at IS NULL AND typeof(revision)='integer' "
                  "AND id='0d3c4b5a-0000-4000-8000-000000000002'"),
            1);
  // Removes the row itself, unlike delete_company, so that the list below holds four companies.
  ASSERT_TRUE(db->execute("DELETE FROM companies WHERE id='0d3c4b5a-0000-4000-8000-000000000002'"));
  // The key gives up the name and takes the id, which keeps it unique among deleted companies. The
  // name column still says Beta for the list.
  EXPECT_EQ(*db->query_row<std::string>("SELECT name_key FROM companies WHERE id=?1", id), "deleted:" + id);
  EXPECT_EQ(count("SELECT count(*) FROM audit_events WHERE action='company_deleted' AND entity_type='company'"), 1);
  // The projects keep their link to the deleted company, which is why it stays in the list with
  // its count.
  EXPECT_EQ(count("SELECT count(*) FROM projects WHERE company_id IS NOT NULL"), 3);

  const std::string again = create("beta");
  ASSERT_FALSE(again.empty());
  // Byte order of the names: upper case first; the deleted one still listed with its projects.
  auto all = list();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].name, "Beta");
  EXPECT_EQ(all[0].id, id);
  EXPECT_EQ(all[0].deleted_at, "2026-05-28T20:26:43+00:00");
  EXPECT_EQ(all[0].revision, 2);
  EXPECT_EQ(all[0].project_count, 3);
  // Z is byte 0x5A and a is 0x61, so Zeta precedes alpha. Sorting by the lower-case key would put
  // alpha first.
  EXPECT_EQ(all[1].name, "Zeta");
  EXPECT_EQ(all[2].name, "alpha");
  EXPECT_EQ(all[3].name, "beta");
  EXPECT_EQ(all[3].deleted_at, std::nullopt);
  EXPECT_EQ(all[3].project_count, 0);
}

TEST_F(Companies, GuardsComeFirst) {
  {
    // The inner block releases the lock before the commands below use the same state.
    auto lock = state->store.lock();
    (*lock)->session.reset();
  }
  EXPECT_EQ(message(pj::list_companies(*state)), "Session verrouillée. Connectez-vous pour continuer.");
  EXPECT_EQ(message(save("Gamma")), "Session verrouillée. Connectez-vous pour continuer.");
  sign_in(kTechnician, Role::Technician);
  // Signed in again first, so the refusal comes from the pause and not from the session. Listing
  // is refused too, although it only reads.
  process.pause_writes();
  auto paused = pj::list_companies(*state);
  ASSERT_FALSE(paused);
  EXPECT_EQ(paused.error().kind(), qv::ErrorKind::UpdatePaused);
  process.resume_writes();
  EXPECT_TRUE(pj::list_companies(*state));
}

TEST(CompanyNameKey, UnicodeLowerCase) {
  // Each pair is a name and its expected key. The key may be longer than the name: İ takes two
  // bytes, its lower case, i plus a combining dot, takes three. A sigma becomes ς only after a
  // cased letter and with none following. Lowering does not fold: ß stays ß and full-width letters
  // stay full-width.
  const std::pair<const char*, const char*> cases[] = {
      {"ÉLECTRICITÉ Ferroviaire", "électricité ferroviaire"},
      {"İNÖNÜ", "i\u0307nönü"},
      {"ΟΔΟΣ ΣΑΣ", "οδος σας"},
      {"Σ", "σ"},          // nothing cased before it: not a word's end
      {"ΟΔΟΣ.", "οδος."},  // final before punctuation
      {"ΑΣ’Α", "ασ’α"},    // the apostrophe is skipped: a letter follows
      {"ΑΣ中", "ας中"},    // a letter without case does not continue the word
      {"1Σ", "1σ"},
      {"Straße", "straße"},
      {"\u01C5EMAL", "\u01C6emal"},
      {"ＡＢＣ 123", "ａｂｃ 123"},
      {"Œuvre & Cie", "œuvre & cie"},
      // Trimmed before lowering: one key for " ACME" and "ACME", and a sigma before trailing space is final.
      {" ACME\t", "acme"},
      {"ΟΔΟΣ  ", "οδος"},
      {"\u00A0Électricité\u2003", "électricité"},
  };
  for (auto [name, key] : cases) EXPECT_EQ(qv::commands::companies::company_name_key(name), key) << name;
  // A name from the platform keeps its spaces in its key.
  EXPECT_EQ(qv::commands::companies::received_company_name_key(" ACME\t"), " acme\t");
  // Only the trimming differs between the two functions: the final sigma is handled here as well.
  EXPECT_EQ(qv::commands::companies::received_company_name_key("ΟΔΟΣ"), "οδος");
}

}  // namespace unit_commands_companies_companies
