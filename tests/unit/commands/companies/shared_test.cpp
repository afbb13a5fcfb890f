// The platform's company records as the companies synchronisation reads them.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/companies/shared.hpp"

namespace unit_commands_companies_shared {
namespace {

namespace pc = qv::commands::companies;

// Each row is one whole text and whether a record must come out of it. The revision has to be
// written as a plain integer: 3 passes, while 3.0 and 3e0 fail although they equal 3. The bounds
// are those of a signed 64-bit integer, so 9223372036854775807 passes and one more fails.
TEST(SharedRecords, CompanyRevisionReadsOnlyStrictForms) {
  const std::pair<const char*, bool> cases[] = {
      {R"({"id":"a","revision":3,"extra":{"deep":[1,{"x":null}]}})", true},  // unknown key skipped
      {R"({"id":"a","revision":3.0})", false},
      {R"({"id":"a","revision":3e0})", false},
      {R"({"id":"a","revision":"3"})", false},
      {R"({"id":"a","id":"a","revision":3})", false},  // twice, even equal
      {R"(["a",3])", true},
      {R"(["a"])", false},
      {R"(["a",3,null])", false},
      {R"({"id":"a","revision":-5})", true},
      {R"({"id":"a","revision":9223372036854775807})", true},
      {R"({"id":"a","revision":9223372036854775808})", false},
      {R"({"id":null,"revision":1})", false},
      {R"({"revision":1})", false},
      {R"("a")", false},
      {R"(null)", false},
      {R"({"id":"a","revision":1}  )", true},
      {R"({"id":"a","revision":1} x)", false},
  };
  for (auto [text, ok] : cases) EXPECT_EQ(bool(pc::read_company_revision(text)), ok) << text;
  EXPECT_EQ(pc::read_company_revision(R"({"id":"a","revision":-5})")->revision, -5);
  // The array form has no keys, so position alone decides: first the id, then the revision.
  EXPECT_EQ(*pc::read_company_revision(R"(["b",3])"), (pc::CompanyRevision{"b", 3}));
}

TEST(SharedRecords, ListsAreArraysOfRecords) {
  auto empty = pc::read_company_revisions("[] \n");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_FALSE(pc::read_company_revisions("[]x"));
  EXPECT_FALSE(pc::read_company_revisions(R"({"id":"a","revision":1})"));
  // One bad record refuses the whole list: the second lacks its revision, and the valid first one
  // is not returned alone.
  EXPECT_FALSE(pc::read_company_revisions(R"([{"id":"a","revision":1},{"id":"b"}])"));
  // The same rules on JSON that is already parsed. Both forms may stand in one list, and the order
  // of keys in an object does not matter.
  auto two = pc::read_company_revisions_value(nlohmann::json::parse(R"([["a",1],{"revision":2,"id":"b"}])"));
  ASSERT_TRUE(two);
  EXPECT_EQ(*two, (std::vector<pc::CompanyRevision>{{"a", 1}, {"b", 2}}));
}

TEST(SharedRecords, SharedCompanyOptionalLogoAndStrictFlag) {
  // The inside of an object without its braces, so that each case below adds only the fields it is
  // about.
  const std::string base = R"("id":"c","name":" Acme ","owner":"u","revision":4)";
  auto absent = pc::read_shared_company("{" + base + R"(,"deleted":false})");
  ASSERT_TRUE(absent);
  EXPECT_EQ(absent->name, " Acme ");  // never trimmed while reading
  EXPECT_EQ(absent->logo_hash, std::nullopt);
  EXPECT_EQ(absent->logo, std::nullopt);
  auto nulls = pc::read_shared_company("{" + base + R"(,"deleted":true,"logoHash":null,"logo":null})");
  ASSERT_TRUE(nulls);
  EXPECT_TRUE(nulls->deleted);
  EXPECT_EQ(nulls->logo_hash, std::nullopt);
  EXPECT_FALSE(pc::read_shared_company("{" + base + "}"));                     // no "deleted"
  EXPECT_FALSE(pc::read_shared_company("{" + base + R"(,"deleted":0})"));      // not a boolean
  EXPECT_FALSE(pc::read_shared_company("{" + base + R"(,"deleted":"true"})"));
  // The places are id, name, owner, revision, deleted, logo hash and logo. A hash of "h" is
  // accepted here, so reading does not check its form.
  auto array = pc::read_shared_company(R"(["c","N","u",2,false,"h","bG9nbw=="])");
  ASSERT_TRUE(array);
  EXPECT_EQ(array->logo_hash, "h");
  EXPECT_TRUE(pc::read_shared_company(R"(["c","N","u",2,false,null,null])"));
  EXPECT_FALSE(pc::read_shared_company(R"(["c","N","u",2,false])"));  // the two logo places are required
  EXPECT_FALSE(pc::read_shared_company(R"(["c","N","u",2,false,null,null,null])"));
}

}  // namespace

}  // namespace unit_commands_companies_shared
