// Which files of a project are eligible plan sources, and the cache keys of their pages.

#include <string>

#include <gtest/gtest.h>

#include "commands/project_documents/plan_sources.hpp"
#include "support/signed_in_store.hpp"

namespace pd = qv::project_documents;

namespace {

const std::string kProject = "11111111-1111-4111-8111-111111111111";
const std::string kOther = "22222222-2222-4222-8222-222222222222";
// Sources are stored under kHash, so a plan that cites kOldHash names the file by a hash it does
// not have now.
const std::string kHash = std::string(64, 'a');
const std::string kOldHash = std::string(64, 'b');

class PlanSources : public qv::maps_test::SignedIn {
 protected:
  // The base set-up comes first because exec works on the db that the fixture inherits.
  void SetUp() override {
    SignedIn::SetUp();
    for (const auto& p : {kProject, kOther}) {
      exec("INSERT INTO projects VALUES ('" + p + "','P','1',NULL,'active','{}',1,'00000000-0000-4000-8000-0000000000a1','t','t')");
    }
  }
  void exec(const std::string& sql) {
    auto r = db->execute_batch(sql);
    ASSERT_TRUE(r) << r.error().text() << "\n" << sql;
  }
  // The stored content is five bytes, which is where the size 5 expected below comes from, and the
  // name is the id with ".f" added.
  void source(const std::string& id, const std::string& kind, const std::string& project = kProject) {
    exec("INSERT INTO geo_sources VALUES('" + id + "','" + project + "','" + id + ".f','" + kHash + "','" + kind +
         "',x'0102030405')");
  }
  // The flags are pasted raw in front of "sources", so they must be empty or end with a comma. The
  // wanted source stands second, after an entry without a hash, so a lookup that reads just the
  // first entry, or stops at a missing hash, fails here.
  void plan(const std::string& id, const std::string& flags, const std::string& source_id,
            const std::string& hash = kHash, const std::string& project = kProject) {
    exec("INSERT INTO geo_plans VALUES('" + id + "','" + project + "',1,'{" + flags + "\"sources\":[{\"id\":\"x\"},{\"id\":\"" +
         source_id + "\",\"hash\":\"" + hash + "\"}]}','t')");
  }
};

TEST_F(PlanSources, OnlyFilesThatALivePlanNamesUnderTheirCurrentHash) {
  source("live", "pdf");
  source("image", "jpeg");
  source("archived", "pdf");
  source("deleted", "png");
  source("text", "txt");
  source("old", "pdf");
  // The file belongs to kOther while plan p7 is stored under kProject, so a matching id and hash
  // are not enough.
  source("elsewhere", "pdf", kOther);
  source("unused", "pdf");
  plan("p1", "", "live");
  plan("p2", "\"archived\":false,", "image");
  plan("p3", "\"archived\":true,", "archived");
  // The flag is the number 1 here and true in p8; both must count as deleted.
  plan("p4", "\"deleted\":1,", "deleted");
  plan("p5", "", "text");
  plan("p6", "", "old", kOldHash);
  plan("p7", "", "elsewhere");  // a plan of the other project
  plan("p8", "\"deleted\":true,", "live");  // a dead plan beside a live one changes nothing

  auto live = pd::load_plan_source(*db, kProject, "live");
  ASSERT_TRUE(live) << live.error().message();
  EXPECT_EQ(*live, (pd::PlanSource{"live", "live.f", kHash, "pdf", 5}));
  EXPECT_EQ(qv::json::to_json(*live),
            "{\"id\":\"live\",\"name\":\"live.f\",\"hash\":\"" + kHash + "\",\"kind\":\"pdf\",\"size\":5}");
  EXPECT_TRUE(pd::load_plan_source(*db, kProject, "image"));
  // Each id fails for a reason of its own, "absent" having no row at all, yet the message is the
  // same, so a caller cannot tell the cases apart.
  for (const char* refused : {"archived", "deleted", "text", "old", "elsewhere", "unused", "absent"}) {
    auto r = pd::load_plan_source(*db, kProject, refused);
    ASSERT_FALSE(r) << refused;
    EXPECT_EQ(r.error().message(), pd::kSourceRefusedMessage) << refused;
  }
}

TEST(PlanSourceKeys, KeysAndPatterns) {
  EXPECT_EQ(pd::ocr_page_cache_key("src-1", std::string(64, 'c'), 12),
            "private-document-pages-1:src-1:" + std::string(64, 'c') + ":12");
  // The pattern is the page key with * in place of the page number, so it covers the pages of one
  // source under one hash.
  EXPECT_EQ(pd::ocr_page_cache_pattern("src-1", std::string(64, 'c')),
            "private-document-pages-1:src-1:" + std::string(64, 'c') + ":*");
}

}  // namespace
