// The cable-type rules through `cable_type_save`, with both sides of every limit, and which saved or received
// types travel to the synchronised projects.

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/cable/cable.hpp"
#include "protocol/cable/rules.hpp"
#include "support/signed_in_store.hpp"

namespace unit_commands_cable_types {
namespace {

namespace cb = qv::commands::cable;
namespace pc = qv::protocol::cable;

// Drives the saving and the receiving of cable types on a signed-in store, then reads the outcome
// back from `cable_types` and `sync_outbox`. For the limits, each table row alters one valid type,
// and the message that comes back tells which check answered. Queueing is observed after
// `bind_and_sync` has bound the workstation and given the project a sync base and a grant; the
// saves that follow then write their operations. Received types take another path, which answers
// success even for a type it drops, so there the stored rows are what counts.
const std::string kProject = "11111111-1111-4111-8111-111111111111";
const std::string kAccount = "55555555-5555-4555-8555-555555555555";

// These are whole messages, prefix included, because the comparison is on the exact text. Name,
// symbol and id share this first one, so a row with a bad id also expects `kName`.
constexpr std::string_view kName = "Type de câble invalide : nom ou symbole du type de câble invalide.";
constexpr std::string_view kKind = "Type de câble invalide : le type de fils doit être paire, quarte ou conducteur.";
constexpr std::string_view kCount = "Type de câble invalide : nombre de paires, quartes ou conducteurs invalide.";
constexpr std::string_view kSection = "Type de câble invalide : section invalide.";

// Each "é" is one character but two bytes in UTF-8, so `chars(120)` is 240 bytes long. A limit
// that counted bytes would refuse the rows that sit exactly on it.
std::string chars(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += "é";
  return out;
}

class CableTypes : public qv::maps_test::SignedIn {
 protected:
  // Folds both outcomes into one string, so a table row can state its expectation as either "ok"
  // or the refusal message.
  std::string save(const pc::CableType& type) {
    auto r = cb::cable_type_save(*state, type);
    return r ? "ok" : r.error().message();
  }
  // Call it before the saves under test: the operations that `queued` counts are written during
  // the save, not afterwards.
  void bind_and_sync() {
    exec("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
         "VALUES('" + kProject + "','Chantier','N1','active','{}','00000000-0000-4000-8000-0000000000a1','t','t');"
         "INSERT INTO cloud_profile_binding VALUES(1,'prod','iss','sub','" + kAccount +
         "','66666666-6666-4666-8666-666666666666','dev');"
         "INSERT INTO sync_bases VALUES('project','" + kProject + "','{}');"
         // The platform allows the project: the types reach only the projects the access gate lets through.
         "INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,expires_at,role) "
         "VALUES('" + kProject + "',1,1,0,4102444800,'responsable');");
  }
  // The outbox does not hold the raw type id but a UUID computed from the project and that id, so
  // a lookup has to go through the same function.
  std::string entity(const std::string& type_id) {
    return pc::cable_type_entity_id(*qv::json::Uuid::parse(kProject), type_id).to_string();
  }
  // Counts rather than tests for presence, so an expected 1 also catches a type queued twice for
  // the project.
  std::int64_t queued(const std::string& type_id) {
    return *db->query_row<std::int64_t>("SELECT count(*) FROM sync_outbox WHERE kind='cable_type' AND entity_id=?1",
                                        entity(type_id));
  }
};

// The checks run in the order name, symbol and id, then kind, then count, then section. Rows with
// two faults pin this down: a blank name with kind "x" must answer `kName`, and a count of 0 with
// section -1 must answer `kCount`.
TEST_F(CableTypes, LimitsOnBothSidesAndTheOrderOfTheChecks) {
  // A const double is not a constant expression, so the lambdas that use it need the `[=]`
  // capture.
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    std::string what;
    std::function<void(pc::CableType&)> change;
    std::string_view expected;  // "ok" or the message
  };
  // The three count limits meet at the same number of conductors: 112 pairs × 2, 56 quads × 4 and
  // 224 single ones all make 224. Strings with a NUL are built with an explicit length, as the
  // plain constructor would stop at the NUL. NaN has its own row because every ordered comparison
  // with it is false, so a test such as "above 400" alone would let it pass.
  const std::vector<Row> rows = {
      {"name 120", [](auto& t) { t.name = chars(120); }, "ok"},
      {"name 121", [](auto& t) { t.name = chars(121); }, kName},
      {"name blank", [](auto& t) { t.name = " \t "; }, kName},
      {"name NUL", [](auto& t) { t.name = std::string("a\0b", 3); }, kName},
      {"symbol 40", [](auto& t) { t.symbol = chars(40); }, "ok"},
      {"symbol 41", [](auto& t) { t.symbol = chars(41); }, kName},
      {"symbol NUL", [](auto& t) { t.symbol = std::string(1, '\0'); }, kName},
      {"id 64", [](auto& t) { t.id = chars(64); }, "ok"},
      {"id 65", [](auto& t) { t.id = chars(65); }, kName},
      {"id NUL", [](auto& t) { t.id = std::string("t\0", 2); }, kName},
      {"paire", [](auto& t) { t.kind = "paire"; }, "ok"},
      {"quarte", [](auto& t) { t.kind = "quarte"; }, "ok"},
      {"conducteur", [](auto& t) { t.kind = "conducteur"; }, "ok"},
      {"Quarte", [](auto& t) { t.kind = "Quarte"; }, kKind},
      {"paire with a space", [](auto& t) { t.kind = " paire"; }, kKind},
      {"name before kind", [](auto& t) { t.name = " "; t.kind = "x"; }, kName},
      {"count 0", [](auto& t) { t.count = 0; }, kCount},
      {"112 pairs", [](auto& t) { t.kind = "paire"; t.count = 112; }, "ok"},
      {"113 pairs", [](auto& t) { t.kind = "paire"; t.count = 113; }, kCount},
      {"56 quads", [](auto& t) { t.kind = "quarte"; t.count = 56; }, "ok"},
      {"57 quads", [](auto& t) { t.kind = "quarte"; t.count = 57; }, kCount},
      {"224 conductors", [](auto& t) { t.kind = "conducteur"; t.count = 224; }, "ok"},
      {"225 conductors", [](auto& t) { t.kind = "conducteur"; t.count = 225; }, kCount},
      {"kind before count", [](auto& t) { t.kind = "x"; t.count = 0; }, kKind},
      {"section absent", [](auto& t) { t.section_mm2.reset(); }, "ok"},
      {"section 400", [](auto& t) { t.section_mm2 = 400.0; }, "ok"},
      {"section above 400", [=](auto& t) { t.section_mm2 = std::nextafter(400.0, inf); }, kSection},
      {"section smallest", [](auto& t) { t.section_mm2 = std::numeric_limits<double>::denorm_min(); }, "ok"},
      {"section 0", [](auto& t) { t.section_mm2 = 0.0; }, kSection},
      {"section -0", [](auto& t) { t.section_mm2 = -0.0; }, kSection},
      {"section infinite", [=](auto& t) { t.section_mm2 = inf; }, kSection},
      {"section NaN", [](auto& t) { t.section_mm2 = std::nan(""); }, kSection},
      {"count before section", [](auto& t) { t.count = 0; t.section_mm2 = -1.0; }, kCount},
  };
  int n = 0;
  for (const auto& row : rows) {
    // Each row its own id and name, so that no accepted row clashes with another.
    pc::CableType type{"t-" + std::to_string(++n), "Type " + std::to_string(n), "paire", 1, 1.0, "", false};
    // The type is valid up to here, so a refusal can come only from what the row changes.
    row.change(type);
    EXPECT_EQ(save(type), row.expected) << row.what;
  }
  // Twelve rows expect "ok". Eleven keep a name starting with "Type "; the twelfth has the
  // 120-character name and is found by its length. A refused row that was stored anyway would
  // raise the total.
  EXPECT_EQ(count("SELECT count(*) FROM cable_types WHERE name LIKE 'Type %' OR length(name)>100"), 12);
}

// A space at either end of the id does not stop the save; it only keeps the type on the device,
// with no operation queued.
TEST_F(CableTypes, OnlyTypesWithCleanIdsTravel) {
  bind_and_sync();
  struct Row {
    std::string id;
    bool travels;
  } rows[] = {{"clean", true}, {" leading", false}, {"trailing ", false}};
  int n = 0;
  for (const auto& row : rows) {
    ASSERT_EQ(save({row.id, "Type " + std::to_string(++n), "paire", 2, std::nullopt, "", false}), "ok") << row.id;
    EXPECT_EQ(queued(row.id), row.travels ? 1 : 0) << "[" << row.id << "]";
  }
  // A type saved without an id gets one that travels.
  ASSERT_EQ(save({"", "Sans id", "paire", 2, std::nullopt, "", false}), "ok");
  // The id is chosen during the save, so it is read back by name before the outbox can be searched
  // for it.
  const std::string given = *db->query_row<std::string>("SELECT id FROM cable_types WHERE name='Sans id'");
  EXPECT_EQ(queued(given), 1);
}

// Reception is stricter than a local save about ids: "r-6 " with its trailing space is dropped
// here, while a local save accepts such an id and merely does not queue it.
TEST_F(CableTypes, ReceivedTypesMustPassTheRules) {
  struct Row {
    std::string what;
    pc::CableType type;
    bool stored;
  } rows[] = {
      {"valid", {"r-1", "Reçu 1", "quarte", 56, 0.9, "", false}, true},
      {"57 quads", {"r-2", "Reçu 2", "quarte", 57, 0.9, "", false}, false},
      {"kind Paire", {"r-3", "Reçu 3", "Paire", 1, std::nullopt, "", false}, false},
      {"section 0", {"r-4", "Reçu 4", "paire", 1, 0.0, "", false}, false},
      {"blank id", {"  ", "Reçu 5", "paire", 1, std::nullopt, "", false}, false},
      {"trailing space", {"r-6 ", "Reçu 6", "paire", 1, std::nullopt, "", false}, false},
  };
  for (const auto& row : rows) {
    // Success is expected on the refused rows too: a bad type is skipped without an error. Each
    // row has its own name, so the count below concerns that row alone.
    ASSERT_TRUE(cb::apply_remote_cable_type(*db, row.type)) << row.what;
    EXPECT_EQ(count("SELECT count(*) FROM cable_types WHERE name='" + row.type.name + "'"), row.stored ? 1 : 0)
        << row.what;
  }
}

}  // namespace

}  // namespace unit_commands_cable_types
