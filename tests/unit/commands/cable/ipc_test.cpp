// The cable-life sheet commands through the built program's ipc front, in local mode.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/ipc_session.hpp"
#include "support/ipc_team.hpp"

namespace unit_commands_cable_ipc {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using qv::test::req;
using qv::test::kAdminLogin;
using qv::test::kReaderLogin;
using qv::test::kTechLogin;

// The sheets sent below carry just this id; the name "PN 4" that comes back belongs to the poste
// that SetUp adds under it.
const std::string kPoste = "44444444-4444-4444-8444-444444444444";

std::string error(const char* code, const std::string& message) { return qv::test::error_line(code, message); }

class CableIpc : public qv::test::IpcTeamTest {
 protected:
  void SetUp() override {
    seed_team();
    add_poste(kPoste);
  }
};

// Three sessions in a row work on one stored cable: a technician creates it, a reader is refused
// its deletion, then the technician edits and deletes it. They can't be reordered, since they
// share `id` and the revision left by the save before. The answer to the nth listed request is
// read at r[n], counting from 1.
TEST_F(CableIpc, SaveListHistoryReviewAndDelete) {
  const json cable = {{"name", " C 1 "}, {"posteId", kPoste}, {"state", "neuf"}, {"lengthM", 500}};
  auto r = run(kTechLogin, {
      req("cable_save", {{"projectId", project}, {"expectedRevision", 0}, {"cable", cable}}),  // 1
      req("cable_list", {{"projectId", project}}),                                              // 2
      req("cable_review", {{"cable", json::array({"", "", "", "", "", "", nullptr, nullptr, "", nullptr, "neuf"})}}),
      req("cable_save", {{"projectId", project}, {"expectedRevision", 0}, {"cable", {{"name", "x"}}}}),  // 4
      req("cable_save", {{"projectId", project}, {"expectedRevision", 0.5}, {"cable", cable}}),           // 5
  });
  const json saved = json::parse(r[1]).at("ok");
  const std::string id = saved.at("id");
  // Searched in the raw text: once parsed, 200.0 equals 200 and the key order is lost. cableType
  // was not sent and comes back as null.
  EXPECT_NE(r[1].find(R"("admissibleMohm":200.0,"cable":{"cableType":null,)"), std::string::npos) << r[1];
  EXPECT_EQ(saved.at("cable").at("name"), "C 1");
  EXPECT_EQ(saved.at("cable").at("poste"), "PN 4");
  EXPECT_TRUE(r[2].starts_with(R"({"ok":{"canEdit":true,"canManage":true,"items":[{"admissibleMohm":200.0,)")) << r[2];
  const json list = json::parse(r[2]).at("ok");
  EXPECT_EQ(list.at("role"), "responsable");
  EXPECT_EQ(list.at("types").at(0), json({{"count", 1}, {"id", "zpfu-1p"}, {"kind", "paire"}, {"name", "ZPFU 1P 1 mm²"},
                                          {"sectionMm2", 1.0}, {"symbol", "0.843.6380"}}));
  EXPECT_EQ(list.at("types").at(16).at("sectionMm2"), nullptr);
  // The review took the sheet as an array of values in field order. It is tied to no stored cable,
  // hence the empty id and revision 0.
  const json review = json::parse(r[3]).at("ok");
  EXPECT_EQ(review.at("id"), "");
  EXPECT_EQ(review.at("revision"), 0);
  EXPECT_EQ(review.at("admissibleMohm"), nullptr);
  EXPECT_EQ(review.at("issue"), "identification du câble à renseigner");
  EXPECT_EQ(r[4], json({{"error", "invalid args `cable` for command `cable_save`: missing field `state`"}}).dump());
  EXPECT_EQ(r[5], json({{"error", "invalid args `expectedRevision` for command `cable_save`: invalid type: "
                                  "floating point `0.5`, expected i64"}})
                      .dump());

  // The delete carries the current revision, 1, so a stale revision can't explain the refusal, and
  // the sheet is still there for the next session.
  r = run(kReaderLogin, {
      req("cable_list", {{"projectId", project}}),
      req("cable_delete", {{"projectId", project}, {"id", id}, {"expectedRevision", 1}}),
      req("cable_review", {{"cable", cable}}),
  });
  EXPECT_TRUE(r[1].starts_with(R"({"ok":{"canEdit":false,"canManage":false,)")) << r[1];
  EXPECT_EQ(r[2], error("Forbidden", "Le compte lecteur est en consultation seule."));
  EXPECT_EQ(json::parse(r[3]).at("ok").at("issue"), nullptr);

  json again = saved.at("cable");
  again["track"] = "V2";
  r = run(kTechLogin, {
      req("cable_save", {{"projectId", project}, {"id", id}, {"expectedRevision", 1}, {"cable", again}}),
      req("cable_history", {{"projectId", project}, {"id", id}}),
      req("cable_delete", {{"projectId", project}, {"id", id}, {"expectedRevision", 2}}),
      req("cable_history", {{"projectId", project}, {"id", id}}),
  });
  EXPECT_EQ(json::parse(r[1]).at("ok").at("revision"), 2);
  const json history = json::parse(r[2]).at("ok");
  // Fatal on a wrong size, because history[1] is read next. The newest entry comes first, so index
  // 1 holds revision 1.
  ASSERT_EQ(history.size(), 2u) << r[2];
  // savedAt is copied from the answer itself, as the time differs between runs; the comparison
  // proves just that the key is there.
  EXPECT_EQ(history[1], json({{"changes", {"Fiche créée"}}, {"refusal", nullptr}, {"revision", 1},
                              {"savedAt", history[1].at("savedAt")}, {"savedBy", "Léa PETIT"}}));
  EXPECT_EQ(r[3], R"({"ok":null})");
  EXPECT_EQ(r[4], R"({"ok":[]})");
  // Two accepted saves and one delete make 3; the rejected saves, the reader's refused delete and
  // the reviews add nothing.
  EXPECT_EQ(sql("SELECT count(*) FROM audit_events WHERE action LIKE 'cable.%'"), "3");
}

}  // namespace

}  // namespace unit_commands_cable_ipc
