// Maintenance sheet and settings rules, and the operations the sync engine calls, on a migrated
// in-memory database bound to a central profile.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/maintenance/maintenance.hpp"
#include "database/schema/database.hpp"
#include "domain/json/json.hpp"
#include "protocol/maintenance.hpp"
#include "database/sync/outbox.hpp"
#include "protocol/validity.hpp"

namespace unit_commands_maintenance_rules {
namespace {

using nlohmann::json;
using qv::database::Connection;
namespace protocol = qv::protocol;
namespace mt = qv::commands::maintenance;

// Starting point of the sheet cases. It passes as a live sheet, so a case that changes one key
// shows the rule of that key. As a deleted sheet it is refused because of "repere", which is
// outside the four identity keys a deletion keeps.
json valid_sheet() {
  return {{"typeId", "bsp"}, {"posteId", "p1"}, {"createdBy", "u1"}, {"createdAt", "2025-01-01T00:00:00Z"},
          {"repere", "P 12"}};
}

// The validator returns a message for a refused sheet and nothing for an accepted one. Mapping
// nothing to "ok" lets a table hold one expected string for either outcome.
std::string check(json sheet, bool deleted = false) {
  auto m = protocol::validate_fiche_maintenance({std::move(sheet), deleted});
  return m ? std::string(*m) : "ok";
}

// Each expected text is compared whole, so a case fails if another rule answers first, even though
// the sheet is refused either way.
TEST(FicheRules, FirstFailingRuleAnswers) {
  // Every call starts from a fresh valid sheet, so no change carries over from one case to the
  // next.
  auto with = [](const char* key, json value) {
    json s = valid_sheet();
    s[key] = std::move(value);
    return s;
  };
  // A missing key is tested apart from an empty one: "repere" may be "" on a live sheet but may
  // not be absent.
  auto without = [](const char* key) {
    json s = valid_sheet();
    s.erase(key);
    return s;
  };
  // The length of 3 is needed: built from the literal alone, the string would stop at the zero
  // byte and hold only "a".
  const std::string nul("a\0b", 3);
  struct Case {
    json sheet;
    bool deleted;
    std::string expected;
  } cases[] = {
      {valid_sheet(), false, "ok"},
      {json(3), false, "fiche de maintenance invalide"},
      {json::array(), false, "fiche de maintenance invalide"},
      {with("free", {{"x", nul}}), false, "caractère interdit dans la fiche"},
      {with("free", "\\u0000"), false, "caractère interdit dans la fiche"},
      {with("free", "\x01"), false, "ok"},
      {with("typeId", "CMPT"), false, "type de fiche de maintenance inconnu"},
      {with("typeId", " bsp"), false, "type de fiche de maintenance inconnu"},
      {with("typeId", "batterie-scpeg-24v"), false, "ok"},
      {with("posteId", ""), false, "poste de la fiche manquant"},
      {with("posteId", std::string(64, 'p')), false, "ok"},
      {with("posteId", std::string(65, 'p')), false, "poste de la fiche manquant"},
      {with("createdBy", ""), false, "création de la fiche incomplète"},
      {with("createdAt", std::string(65, '1')), false, "création de la fiche incomplète"},
      {without("repere"), false, "repère de l'équipement invalide (80 caractères au plus)"},
      {with("repere", " P"), false, "repère de l'équipement invalide (80 caractères au plus)"},
      {with("repere", "P\u00a0"), false, "repère de l'équipement invalide (80 caractères au plus)"},
      {with("repere", "P\x01Q"), false, "repère de l'équipement invalide (80 caractères au plus)"},
      {with("repere", ""), false, "ok"},
      {with("repere", [] { std::string s; for (int i = 0; i < 80; ++i) s += "é"; return s; }()), false, "ok"},
      {with("repere", [] { std::string s; for (int i = 0; i < 81; ++i) s += "é"; return s; }()), false,
       "repère de l'équipement invalide (80 caractères au plus)"},
      {with("logoHash", nullptr), false, "ok"},
      {with("logoHash", std::string(64, 'A')), false, "ok"},
      {with("logoHash", std::string(63, 'a')), false, "logo de fiche invalide"},
      {with("logoHash", std::string(63, 'a') + "g"), false, "logo de fiche invalide"},
      {with("items", nullptr), false, "relevés de la fiche invalides"},
      {with("releves", json::object()), false, "relevés de la fiche invalides"},
      {with("identification", json::array()), false, "relevés de la fiche invalides"},
      {with("updatedBy", 3), false, "auteur de la modification invalide"},
      {with("updatedAt", nullptr), false, "ok"},
      {without("repere"), true, "ok"},
      {valid_sheet(), true, "une fiche supprimée ne garde que son identité"},
  };
  // The cases carry no name, so a failure prints the sheet itself. The streamed text is built only
  // when the comparison fails.
  for (const auto& c : cases) EXPECT_EQ(check(c.sheet, c.deleted), c.expected) << c.sheet.dump();
}

// Both sides of every limit and every range of characters the sheet rules hold.
TEST(FicheRules, LimitsAreHeldOnBothSides) {
  auto with = [](const char* key, json value) {
    json s = valid_sheet();
    s[key] = std::move(value);
    return s;
  };
  const std::string bad_repere = "repère de l'équipement invalide (80 caractères au plus)";
  const std::string bad_author = "auteur de la modification invalide";
  // The refused characters are the direct neighbours of the accepted ones: "/" and ":" surround
  // 0-9, "@" and "G" surround A-F, and "`" comes just before "a". In the mark, "~" is the last
  // character before U+007F. U+00A0 passes here between two letters, whereas the table above
  // refuses it at the end of a mark, where it counts as outer white space.
  struct Case {
    json sheet;
    std::string expected;
  } cases[] = {
      // The last change: author up to 100 bytes, time up to 64, both may be empty.
      {with("updatedBy", std::string(100, 'u')), "ok"},
      {with("updatedBy", std::string(101, 'u')), bad_author},
      {with("updatedBy", ""), "ok"},
      {with("updatedAt", std::string(64, '1')), "ok"},
      {with("updatedAt", std::string(65, '1')), bad_author},
      {with("updatedAt", 1), bad_author},
      // Control characters are U+0000 to U+001F and U+007F to U+009F, nothing beside them.
      {with("repere", "P~Q"), "ok"},
      {with("repere", "P\x7fQ"), bad_repere},
      {with("repere", "P\u0080Q"), bad_repere},
      {with("repere", "P\u009fQ"), bad_repere},
      {with("repere", "P\u00a0Q"), "ok"},
      // Hexadecimal digits: every end of the three ranges.
      {with("logoHash", std::string(64, '0')), "ok"},
      {with("logoHash", std::string(64, '9')), "ok"},
      {with("logoHash", std::string(64, 'a')), "ok"},
      {with("logoHash", std::string(64, 'f')), "ok"},
      {with("logoHash", std::string(64, 'F')), "ok"},
      {with("logoHash", std::string(63, 'a') + "/"), "logo de fiche invalide"},
      {with("logoHash", std::string(63, 'a') + ":"), "logo de fiche invalide"},
      {with("logoHash", std::string(63, 'a') + "@"), "logo de fiche invalide"},
      {with("logoHash", std::string(63, 'a') + "G"), "logo de fiche invalide"},
      {with("logoHash", std::string(63, 'a') + "`"), "logo de fiche invalide"},
      {with("logoHash", std::string(65, 'a')), "logo de fiche invalide"},
      {with("logoHash", 12), "logo de fiche invalide"},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.sheet), c.expected) << c.sheet.dump();
}

// The limit applies to the compact JSON text of the whole sheet, keys and punctuation included,
// not to one value.
TEST(FicheRules, SizeLimitIsExactAndComesFirst) {
  json s = valid_sheet();
  s["free"] = "";
  // Measured with "free" already present but empty, so each "x" put in it adds exactly one byte:
  // base + (limit - base) gives the limit itself, which is accepted.
  const std::size_t base = qv::json::to_text(s).size();
  s["free"] = std::string(protocol::kMaxFicheCompactBytes - base, 'x');
  EXPECT_EQ(check(s), "ok");
  s["free"] = std::string(protocol::kMaxFicheCompactBytes - base + 1, 'x');
  // Now two rules are broken at once, the size and the type. The size message shows that the size
  // is tested before the type is looked at.
  s["typeId"] = "inconnu";
  EXPECT_EQ(check(s), "fiche de maintenance trop volumineuse");
}

TEST(FicheRules, RecordFormsAndTombstone) {
  // The text names "a" twice and puts "b" first. The last value wins, and writing back sorts the
  // keys, hence a:3 before b:1.
  auto read = qv::json::from_json<protocol::FicheMaintenance>(R"({"sheet":{"b":1,"a":2,"a":3}})");
  ASSERT_TRUE(read) << read.error().message;
  // "deleted" may be left out and is then false; a false value is in turn left out of the written
  // form on the next line.
  EXPECT_FALSE(read->deleted);
  EXPECT_EQ(qv::json::to_json(*read), R"({"sheet":{"a":3,"b":1}})");
  // Reading is strict: an unknown key is refused, and so is a null "deleted", which does not count
  // as a missing one. The record may also come as an array, by position: first the sheet, then the
  // flag.
  EXPECT_FALSE(qv::json::from_json<protocol::FicheMaintenance>(R"({"sheet":{},"other":1})"));
  EXPECT_FALSE(qv::json::from_json<protocol::FicheMaintenance>(R"({"sheet":{},"deleted":null})"));
  EXPECT_FALSE(qv::json::from_json<protocol::FicheMaintenance>("[]"));
  EXPECT_TRUE(qv::json::from_json<protocol::FicheMaintenance>(R"([{},true])"));

  // The tombstone keeps the type, the poste and the two creation fields. The mark of the valid
  // sheet is gone from it, which the rule for deleted sheets requires.
  const auto tomb = protocol::maintenance_sheet_tombstone(valid_sheet());
  EXPECT_EQ(qv::json::to_json(tomb),
            R"({"sheet":{"createdAt":"2025-01-01T00:00:00Z","createdBy":"u1","posteId":"p1","typeId":"bsp"},"deleted":true})");
  EXPECT_TRUE(qv::database::payload_is_valid(protocol::Payload{tomb}));
  // Building a tombstone does not repair a sheet: with no creation time to copy, the result still
  // fails the check, as a live sheet would.
  json no_date = valid_sheet();
  no_date.erase("createdAt");
  EXPECT_EQ(check(protocol::maintenance_sheet_tombstone(no_date).sheet, true), "création de la fiche incomplète");
}

TEST(SettingsRules, LimitsAndEntityId) {
  // Here a true result means accepted, the reverse of the sheet validator, whose result is the
  // message of a refusal. The lambda takes the footers first because most cases set no logo.
  auto valid = [](std::map<std::string, std::string> footers, std::optional<std::string> logo = {}) {
    return protocol::validate_maintenance_settings({std::move(logo), std::move(footers)});
  };
  // 160 "é" are 320 bytes in UTF-8 and pass; one more character of a single byte is refused. The
  // limit therefore counts characters.
  std::string e160;
  for (int i = 0; i < 160; ++i) e160 += "é";
  EXPECT_TRUE(valid({{"bsp", e160}}));
  EXPECT_FALSE(valid({{"bsp", e160 + "e"}}));
  EXPECT_FALSE(valid({{"bsp", "a\x01"}}));
  EXPECT_FALSE(valid({{"bsp", "a\u0090"}}));
  for (const char* key : {"Bsp", "b_s", "b s", ""}) EXPECT_FALSE(valid({{key, "x"}})) << key;
  EXPECT_FALSE(valid({{std::string(41, 'a'), "x"}}));
  // 38 letters and "-9" make 40 bytes, the longest key accepted; the line above has 41.
  EXPECT_TRUE(valid({{std::string(38, 'a') + "-9", "x"}}));
  std::map<std::string, std::string> many;
  // k0 to k39 are the 40 footers allowed, and k40 is the forty-first.
  for (int i = 0; i < 40; ++i) many["k" + std::to_string(i)] = "x";
  EXPECT_TRUE(valid(many));
  many["k40"] = "x";
  EXPECT_FALSE(valid(many));
  EXPECT_FALSE(valid({}, std::string(63, '0')));
  EXPECT_TRUE(valid({}, std::string(64, '9')));
  EXPECT_FALSE(valid({}, std::string(63, '9') + "g"));

  // The footers come back sorted by key, and a logo that was not given is written as null rather
  // than left out. A null "footers" is refused, although a missing one is accepted.
  auto settings = qv::json::from_json<protocol::MaintenanceSettings>(R"({"footers":{"b":"1","a":"2"}})");
  ASSERT_TRUE(settings);
  EXPECT_EQ(qv::json::to_json(*settings), R"({"logoHash":null,"footers":{"a":"2","b":"1"}})");
  EXPECT_FALSE(qv::json::from_json<protocol::MaintenanceSettings>(R"({"footers":null})"));
  // The array form may leave off its tail: each missing element takes its default.
  for (const char* short_form : {"[]", "[null]"}) {
    auto read = qv::json::from_json<protocol::MaintenanceSettings>(short_form);
    ASSERT_TRUE(read) << short_form << ": " << read.error().message;
    EXPECT_EQ(*read, protocol::MaintenanceSettings{}) << short_form;
  }
  auto logo_only = qv::json::from_json<protocol::MaintenanceSettings>("[\"" + std::string(64, 'a') + "\"]");
  ASSERT_TRUE(logo_only);
  EXPECT_EQ(logo_only->logo_hash, std::string(64, 'a'));
  // A short array is completed, but a third element has no field to go to and is refused.
  EXPECT_FALSE(qv::json::from_json<protocol::MaintenanceSettings>(R"([null,{},1])"));

  // The nil id shows the 16 bytes that are combined with the project id, and applying the function
  // to its own result gives the nil id back, as an XOR would. Changing those bytes would change
  // the id under which each project's settings are queued.
  const qv::json::Uuid nil{};
  const auto id = protocol::maintenance_settings_entity_id(nil);
  EXPECT_EQ(std::string(id.bytes.begin(), id.bytes.end()), "maintenance-sett");
  EXPECT_EQ(protocol::maintenance_settings_entity_id(id), nil);
}

// Footer keys are 1 to 40 bytes of "-", 0-9 and a-z; footer texts hold no character of U+0000 to U+001F or
// U+007F to U+009F.
TEST(SettingsRules, FooterKeysAndTextsOnBothSidesOfTheirRanges) {
  auto valid = [](std::string key, std::string text) {
    return protocol::validate_maintenance_settings({std::nullopt, {{std::move(key), std::move(text)}}});
  };
  // "`" and "{" are the neighbours of a-z, "/" and ":" those of 0-9, "," and "." those of "-". A
  // text of one space is accepted: the validation does not trim, folding is a separate step.
  struct Case {
    std::string key;
    std::string text;
    bool accepted;
  } cases[] = {
      {"a", "x", true},         {"z", "x", true},          {"0", "x", true},          {"9", "x", true},
      {"-", "x", true},         {std::string(40, 'z'), "x", true},
      {"`", "x", false},        {"{", "x", false},         {"/", "x", false},         {":", "x", false},
      {",", "x", false},        {".", "x", false},
      {"bsp", "Bas ~ de page", true},                      {"bsp", "Bas\x7f", false},
      {"bsp", "Bas\u0080", false},                        {"bsp", "Bas\u009f", false},
      {"bsp", "Bas\u00a0de page", true},                  {"bsp", "Bas\x1f", false},
      {"bsp", " ", true},
  };
  for (const auto& c : cases) EXPECT_EQ(valid(c.key, c.text), c.accepted) << c.key << " / " << c.text;
}

TEST(SettingsRules, FootersFolded) {
  // Each run of spaces, line breaks and tabs becomes one space, and the ends are trimmed; text
  // made only of white space becomes empty.
  EXPECT_EQ(mt::fold_white_space("  Bas \n\t de   page  "), "Bas de page");
  EXPECT_EQ(mt::fold_white_space(" \n "), "");
}

// The base is cut to 66 characters whatever the suffix: up to the 999th duplicate the mark fits 80
// characters, from the 1,000th on it no longer does (the sheet is then kept but not sent).
TEST(Relabel, CandidatesCutTheBaseToSixtySixCharacters) {
  // The first duplicate carries no number; counting shows from 2 on. The base is trimmed first,
  // and a blank base leaves no space before the bracket.
  EXPECT_EQ(mt::duplicate_candidate("P12", 1), "P12 (doublon)");
  EXPECT_EQ(mt::duplicate_candidate("P12", 2), "P12 (doublon 2)");
  EXPECT_EQ(mt::duplicate_candidate("   ", 1), "(doublon)");
  EXPECT_EQ(mt::duplicate_candidate("  P12 ", 3), "P12 (doublon 3)");
  const std::string seventy(70, 'x');
  EXPECT_EQ(mt::duplicate_candidate(seventy, 1), std::string(66, 'x') + " (doublon)");
  // The suffix " (doublon 999)" has 14 characters, so 66 + 14 = 80 just fits. With 1000 it has 15,
  // which makes 81.
  EXPECT_EQ(mt::duplicate_candidate(seventy, 999), std::string(66, 'x') + " (doublon 999)");
  EXPECT_EQ(mt::duplicate_candidate(seventy, 1000), std::string(66, 'x') + " (doublon 1000)");
  for (std::int64_t n : {1, 9, 10, 999}) EXPECT_TRUE(protocol::is_valid_repere(mt::duplicate_candidate(seventy, n))) << n;
  for (std::int64_t n : {1000, 123456}) EXPECT_FALSE(protocol::is_valid_repere(mt::duplicate_candidate(seventy, n))) << n;
  // A short base is not cut: its 1,000th duplicate still fits.
  EXPECT_TRUE(protocol::is_valid_repere(mt::duplicate_candidate("P12", 1000)));
}

// kLocal is a sheet already stored here and kRemote one that arrives from the sync. Some tests
// parse these texts as UUIDs, so they must keep that form.
const std::string kProject = "11111111-1111-4111-8111-111111111111";
const std::string kOther = "11111111-1111-4111-8111-222222222222";
const std::string kLocal = "aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa";
const std::string kRemote = "bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb";

// Each test gets its own in-memory database, so nothing stored by one is seen by the next. The
// connection is optional because it can only be opened, and its failure reported, in SetUp.
class BoundStore : public ::testing::Test {
 protected:
  // The user goes in before the projects that name it as their creator. The binding row matters to
  // the queueing tests: without it the catch-up counts nothing. A fatal failure here keeps the
  // test body from running.
  void SetUp() override {
    auto conn = qv::database::open_database(":memory:");
    ASSERT_TRUE(conn) << conn.error().diagnostic();
    db.emplace(std::move(*conn));
    exec("INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
         "VALUES('u1','Jean','Dupont','jdupont','x','technician','t')");
    for (const auto& p : {kProject, kOther}) {
      exec("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) VALUES('" + p +
           "','Poste','N','active','{}','u1','t','t')");
    }
    exec("INSERT INTO cloud_profile_binding VALUES(1,'prod','iss','sub','55555555-5555-4555-8555-555555555555',"
         "'66666666-6666-4666-8666-666666666666','dev')");
  }
  // A failed assertion leaves only this helper, not the calling test, so the statement is printed
  // to explain the failures that may follow.
  void exec(const std::string& sql) {
    auto r = db->execute_batch(sql);
    ASSERT_TRUE(r) << r.error().text() << "\n" << sql;
  }
  // The mark is written both in its column and in the JSON payload, as the code under test is
  // expected to keep them equal. The values are pasted into the SQL, so they must hold no single
  // quote.
  void store_local(const std::string& id, const std::string& repere) {
    json s = valid_sheet();
    s["repere"] = repere;
    exec("INSERT INTO maintenance_sheets VALUES('" + id + "','" + kProject + "','p1','bsp','" + repere + "',1,'" +
         qv::json::to_text(s) + "','t')");
  }
  // Both readers expect one row with a non-null value; count also serves for single numbers such
  // as a revision.
  std::int64_t count(const std::string& sql) { return *db->query_row<std::int64_t>(sql); }
  std::string text(const std::string& sql) { return *db->query_row<std::string>(sql); }
  mt::ReceivedSheet state(std::string id = kRemote, std::string project = kProject) {
    return {std::move(id), std::move(project), "cccccccc-cccc-4ccc-8ccc-cccccccccccc", "Anne ROUX", "2025-03-01T10:00:00Z"};
  }

  std::optional<Connection> db;
};

TEST_F(BoundStore, ReceivedSheetRelabelsTheLocalDuplicateAndQueuesIt) {
  store_local(kLocal, "P12");
  // This sheet already holds the first candidate, in another letter case. The local "P12" collides
  // with the received "p12", finds "P12 (doublon)" taken and moves on to "P12 (doublon 2)".
  store_local("dddddddd-dddd-4ddd-8ddd-dddddddddddd", "p12 (DOUBLON)");
  json remote = valid_sheet();
  remote["repere"] = "p12";
  ASSERT_TRUE(mt::apply_remote_maintenance_sheet(*db, state(), {remote, false}));
  EXPECT_EQ(text("SELECT repere FROM maintenance_sheets WHERE id='" + kLocal + "'"), "P12 (doublon 2)");
  EXPECT_EQ(text("SELECT json_extract(payload,'$.repere') FROM maintenance_sheets WHERE id='" + kLocal + "'"),
            "P12 (doublon 2)");
  EXPECT_EQ(count("SELECT revision FROM maintenance_sheets WHERE id='" + kLocal + "'"), 2);
  // The relabelling is recorded under a fixed label instead of a person's name, because nobody
  // here made the change.
  EXPECT_EQ(text("SELECT saved_by_name FROM maintenance_sheet_history WHERE sheet_id='" + kLocal + "'"),
            "Synchronisation (repère déjà pris par l’équipe)");
  EXPECT_EQ(count("SELECT revision FROM maintenance_sheet_history WHERE sheet_id='" + kLocal + "'"), 2);
  // The new mark exists only in this database, so it must be queued for the others. The received
  // sheet itself is never queued.
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox WHERE entity_id='" + kLocal +
                  "' AND kind='fiche_maintenance' AND status='pending'"),
            1);
  EXPECT_EQ(count("SELECT revision FROM maintenance_sheets WHERE id='" + kRemote + "'"), 1);
  // The same state again: one more revision and one more history row, nothing queued for it.
  ASSERT_TRUE(mt::apply_remote_maintenance_sheet(*db, state(), {remote, false}));
  EXPECT_EQ(count("SELECT count(*) FROM maintenance_sheet_history WHERE sheet_id='" + kRemote + "'"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox WHERE entity_id='" + kRemote + "'"), 0);
}

// A received state naming another poste, type or project for a known sheet is written, never dropped: the
// document is the received one, the row keeps its place, and a local sheet holding the mark in that place
// (not in the named one) is the duplicate that gives way.
TEST_F(BoundStore, ReceivedStateNamingAnotherPlaceIsWrittenInTheStoredPlace) {
  store_local(kLocal, "P12");
  store_local("dddddddd-dddd-4ddd-8ddd-dddddddddddd", "P13");
  // This sheet holds "P13" in the place that the received state names, p2. It must keep its mark,
  // since the received sheet stays in p1.
  exec("INSERT INTO maintenance_sheets VALUES('eeeeeeee-eeee-4eee-8eee-eeeeeeeeeeee','" + kProject +
       "','p2','bsp','P13',1,'{}','t')");
  json moved = valid_sheet();
  moved["posteId"] = "p2";
  moved["repere"] = "P13";
  ASSERT_TRUE(mt::apply_remote_maintenance_sheet(*db, state(kLocal), {moved, false}));
  EXPECT_EQ(text("SELECT project_id||'|'||poste_id||'|'||type_id||'|'||repere||'|'||revision FROM maintenance_sheets "
                 "WHERE id='" + kLocal + "'"),
            kProject + "|p1|bsp|P13|2");
  // The payload is stored as received, so it says p2 while the row's own column still says p1.
  EXPECT_EQ(text("SELECT payload FROM maintenance_sheets WHERE id='" + kLocal + "'"), qv::json::to_text(moved));
  EXPECT_EQ(text("SELECT repere FROM maintenance_sheets WHERE id='dddddddd-dddd-4ddd-8ddd-dddddddddddd'"),
            "P13 (doublon)");
  EXPECT_EQ(text("SELECT repere FROM maintenance_sheets WHERE id='eeeeeeee-eeee-4eee-8eee-eeeeeeeeeeee'"), "P13");
  EXPECT_EQ(text("SELECT saved_by_name FROM maintenance_sheet_history WHERE sheet_id='" + kLocal + "'"), "Anne ROUX");

  // Another project: the row stays in its own.
  ASSERT_TRUE(mt::apply_remote_maintenance_sheet(*db, state(kLocal, kOther), {valid_sheet(), false}));
  EXPECT_EQ(text("SELECT project_id||'|'||revision FROM maintenance_sheets WHERE id='" + kLocal + "'"), kProject + "|3");
  EXPECT_EQ(text("SELECT json_extract(payload,'$.posteId') FROM maintenance_sheets WHERE id='" + kLocal + "'"), "p1");
}

// A sheet that fails its check is skipped without an error: the call succeeds and no row appears.
TEST_F(BoundStore, InvalidReceivedSheetWritesNothingAndPurgedStaysGone) {
  json bad = valid_sheet();
  bad["typeId"] = "inconnu";
  ASSERT_TRUE(mt::apply_remote_maintenance_sheet(*db, state(), {bad, false}));
  EXPECT_EQ(count("SELECT count(*) FROM maintenance_sheets"), 0);
  // The deletion arrives for a sheet that was never stored here, yet its id is recorded as purged.
  // That record makes the valid state applied next have no effect.
  ASSERT_TRUE(mt::apply_remote_maintenance_sheet(*db, state(), {protocol::maintenance_sheet_tombstone(valid_sheet())}));
  EXPECT_EQ(count("SELECT count(*) FROM maintenance_sheet_purges WHERE id='" + kRemote + "'"), 1);
  ASSERT_TRUE(mt::apply_remote_maintenance_sheet(*db, state(), {valid_sheet(), false}));
  EXPECT_EQ(count("SELECT count(*) FROM maintenance_sheets"), 0);
}

TEST_F(BoundStore, DeletionOfAReplicatedSheetKeepsOnlyThePendingDeletion) {
  store_local(kLocal, "P12");
  ASSERT_TRUE(mt::enqueue_maintenance_sheet_operation(*db, kProject, kLocal, {valid_sheet(), false}));
  // Marks the first operation as taken by the platform, so the deletion queued next has something
  // to delete there.
  exec("UPDATE sync_outbox SET status='accepted'");
  // What the delete command does inside its transaction.
  ASSERT_TRUE(mt::enqueue_maintenance_sheet_operation(*db, kProject, kLocal,
                                                      protocol::maintenance_sheet_tombstone(valid_sheet())));
  // The purge removes the sheet and its accepted operation but must leave the waiting deletion, or
  // the platform would never learn of it.
  auto purged = mt::purge_maintenance_sheet(*db, kProject, kLocal);
  ASSERT_TRUE(purged) << purged.error().message();
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox WHERE status='pending' AND "
                  "json_extract(request_json,'$.payload.data.deleted')=1"),
            1);
  EXPECT_EQ(count("SELECT count(*) FROM maintenance_sheets"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM maintenance_sheet_purges"), 1);
}

TEST_F(BoundStore, SettingsQueueUnderTheProjectsFixedId) {
  protocol::MaintenanceSettings settings{std::nullopt, {{"bsp", "Bas"}}};
  ASSERT_TRUE(mt::enqueue_maintenance_settings_operation(*db, kProject, settings));
  const auto expected =
      protocol::maintenance_settings_entity_id(*qv::json::Uuid::parse(kProject)).to_string();
  EXPECT_EQ(text("SELECT entity_id FROM sync_outbox WHERE kind='maintenance_settings'"), expected);
  // The settings' id is derived from the project id, so one that does not parse as a UUID is
  // refused.
  EXPECT_FALSE(mt::enqueue_maintenance_settings_operation(*db, "pas un uuid", settings));
}

// The catch-up of a synchronised project's settings: queued once when they read and pass their check; settings
// the platform already holds, unreadable ones and ones that fail the check stay here, and only what was queued
// is counted.
TEST_F(BoundStore, CatchUpQueuesOnlyValidSettingsNeverSent) {
  // Each case blocks on a different condition: the "BSP" key reads but fails the check, a number
  // for the footers does not read, and the last is valid but already has a base.
  struct Case {
    std::string project;
    std::string payload;
    bool base;  // the settings' derived id already has an accepted state
    bool queued;
  } cases[] = {
      {kProject, R"({"logoHash":null,"footers":{"bsp":"Bas"}})", false, true},
      {kOther, R"({"logoHash":null,"footers":{"BSP":"Bas"}})", false, false},
      {"aaaaaaaa-aaaa-4aaa-8aaa-000000000003", R"({"logoHash":null,"footers":1})", false, false},
      {"aaaaaaaa-aaaa-4aaa-8aaa-000000000004", R"({"logoHash":null,"footers":{"bsp":"Bas"}})", true, false},
  };
  for (const Case& c : cases) {
    if (c.project != kProject && c.project != kOther) {
      exec("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) VALUES('" +
           c.project + "','Poste','N','active','{}','u1','t','t')");
    }
    // The project's own base is what makes it count as synchronised; the settings row is what the
    // catch-up has to examine.
    exec("INSERT INTO sync_bases VALUES('project','" + c.project + "','{}');INSERT INTO maintenance_settings VALUES('" +
         c.project + "','" + c.payload + "','t')");
    if (c.base) {
      exec("INSERT INTO sync_bases VALUES('maintenance_settings','" +
           protocol::maintenance_settings_entity_id(*qv::json::Uuid::parse(c.project)).to_string() + "','{}')");
    }
  }
  auto queued = mt::enqueue_local_maintenance_records(*db);
  ASSERT_TRUE(queued) << queued.error().diagnostic();
  EXPECT_EQ(*queued, 1);
  for (const Case& c : cases) {
    EXPECT_EQ(count("SELECT count(*) FROM sync_outbox WHERE kind='maintenance_settings' AND project_id='" + c.project +
                    "'"),
              c.queued ? 1 : 0)
        << c.project;
  }
  // Running the catch-up again adds nothing: the settings queued a moment ago are not queued
  // twice.
  EXPECT_EQ(*mt::enqueue_local_maintenance_records(*db), 0);
  // Unbound, nothing is examined and nothing counted.
  exec("DELETE FROM cloud_profile_binding");
  EXPECT_EQ(*mt::enqueue_local_maintenance_records(*db), 0);
}

TEST_F(BoundStore, AcceptedStateIsWrittenWithItsAuthor) {
  protocol::State st;
  st.entity_id = *qv::json::Uuid::parse(kRemote);
  st.project_id = *qv::json::Uuid::parse(kProject);
  st.author_id = *qv::json::Uuid::parse("cccccccc-cccc-4ccc-8ccc-cccccccccccc");
  st.author_name = "Anne ROUX";
  st.accepted_at = "2025-03-01T10:00:00Z";
  st.payload = protocol::Payload{protocol::FicheMaintenance{valid_sheet(), false}};
  ASSERT_TRUE(mt::apply_remote_maintenance_sheet(*db, st));
  EXPECT_EQ(text("SELECT saved_by||'|'||saved_by_name||'|'||saved_at FROM maintenance_sheet_history"),
            "cccccccc-cccc-4ccc-8ccc-cccccccccccc|Anne ROUX|2025-03-01T10:00:00Z");
  EXPECT_EQ(text("SELECT payload FROM maintenance_sheets"), qv::json::to_text(valid_sheet()));
  // A payload of another kind is an error, unlike a sheet that merely fails its check, which is
  // passed over with success.
  st.payload = protocol::Payload{protocol::MaintenanceSettings{}};
  EXPECT_FALSE(mt::apply_remote_maintenance_sheet(*db, st));
}

}  // namespace

}  // namespace unit_commands_maintenance_rules
