// The VT book record: every source, the array form's lengths, the keys left out on writing, and the
// command argument.

#include "protocol/cahier_vt/cahier.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "book_fixture.hpp"
#include "harness.hpp"
#include "protocol/payload.hpp"
#include "database/sync/outbox.hpp"
#include "protocol/validity.hpp"

namespace unit_protocol_cahier_vt_cahier {
namespace {

using namespace qv::protocol::cahier_vt;
using namespace qv::protocol::cahier_vt::testing;

// The strings below are built in the order they are written: kHeader takes this one, kRest takes
// kHeader and kMinimal takes kRest, so moving one above its source would read a string not yet
// built.
const std::string kSig = R"({"name":"n","function":"f","date":"","visa":""})";
const std::string kHeader = R"({"title":"T","number":"1","indice":"A","editionDate":"","establishmentId":null,)"
                            R"("establishment":"E","logoHash":null,"uo":"U","chantier":"C","line":"L","location":"Lo",)"
                            R"("centre":"Ce","perimeter":"P","externalControl":false,"preparation":)" +
                            kSig + R"(,"responsible":)" + kSig + R"(,"moe":null})";
// The same header as kHeader with its members by position, so that a book read from the array form
// can be compared with text written in the object form.
const std::string kHeaderArray = R"(["T","1","A","",null,"E",null,"U","C","L","Lo","Ce","P",false,["n","f","",""],)"
                                 R"(["n","f","",""],null])";
// The members after `state`, as the compact writer puts them.
const std::string kRest = R"("trashedAt":null,"creator":"m","creatorName":"M","responsible":null,)"
                          R"("createdAt":"a","updatedAt":"b","previousEdition":null,"header":)" +
                          kHeader + R"(,"references":[],"aideMemoire":[],"generics":[],"fiches":[],"reserves":[])";
// A book with `kind`, `template` and `signatures` left out. It is also the exact text the compact
// writer gives back for it, so it serves as both input and expected output.
const std::string kMinimal = R"({"state":"preparation",)" + kRest + "}";

// Gives the first n members of a book in array form. The list holds the 17 members in declared
// order and one element too many, so n may go from 0 to 18: 16 stops before `signatures`, 18 ends
// with "extra".
std::string array_of(int n) {
  const std::vector<std::string> all = {
      R"("vt")", R"("ig")",   R"("preparation")", "null", R"("m")", R"("M")", "null", R"("a")",
      R"("b")",  "null",      kHeaderArray,       "[]",   "[]",     "[]",     "[]",   "[]",
      "{}",      R"("extra")"};
  std::string out = "[";
  for (int i = 0; i < n; ++i) out += (i ? "," : "") + all[i];
  return out + "]";
}

TEST(CahierVtRecord, EverySourceGivesTheVerdictOfTheTable) {
  // The refusal of an unknown key names the 17 known keys in declared order, so adding or moving a
  // member of the book changes this text.
  const std::string keys =
      "expected one of `kind`, `template`, `state`, `trashedAt`, `creator`, `creatorName`, "
      "`responsible`, `createdAt`, `updatedAt`, `previousEdition`, `header`, `references`, "
      "`aideMemoire`, `generics`, `fiches`, `reserves`, `signatures`";
  const std::string controles = R"({"kind":"controles","template":"marche","state":"preparation",)" + kRest + "}";
  // The 14 characters cut off are `,"reserves":[]`, the end of kRest. What remains is well formed
  // and lacks that one key.
  const std::string no_reserves = R"({"state":"p",)" + kRest.substr(0, kRest.size() - 14) + "}";
  const std::string references_null = R"({"references":null,"state":"p"})";
  const std::string kind_null = R"({"kind":null})";
  const std::string signatures_array = R"({"signatures":[]})";
  const std::string capital = R"({"Kind":"vt"})";
  const std::string kind_twice = R"({"kind":"vt","kind":"vt","state":"preparation",)" + kRest + "}";
  // The first `trashedAt` is null, the second comes from kRest. A null still counts as the key
  // being present, so the repeat is a duplicate.
  const std::string trashed_twice = R"({"trashedAt":null,"state":"preparation",)" + kRest + "}";
  // Inside `signatures` the keys are data and not members, so a repeated "AB" is accepted and the
  // later "y" replaces "x".
  const std::string signatures_twice =
      R"({"state":"preparation",)" + kRest + R"(,"signatures":{"AB":"x","AB":"y","ZZ":"z"}})";
  // The length in the refusal is the position of the first missing element that has no default,
  // not the number given. Nine elements stop before `previousEdition` at position 9, which may be
  // absent, so `header` at 10 is reported; an empty array likewise reports 2, for `state`.
  const std::string nine = array_of(9);
  // The text reader stops after 17 elements, so it complains of the text that follows. The column
  // is that of the quote opening "extra": one step past the comma, and one more because columns
  // count from 1.
  const std::string eighteen = array_of(18);
  // The closing bracket is replaced by a comma and a bracket, which keeps all 17 elements and
  // leaves the comma as the sole error.
  const std::string seventeen_comma = array_of(17).substr(0, array_of(17).size() - 1) + ",]";
  // Rows of 16 and 17 elements both end in kMinimal: a missing `signatures` and an empty one give
  // the same book, and neither is written.
  const std::vector<Case> cases = {
      {"defaults left out, optional texts written as null", kMinimal, "", kAsText, kAsText, kAsValue, kMinimal},
      {"kind and template written first", controles, "", kAsText, kAsText, kAsValue, controles},
      {"empty object", "{}", "missing field `state` at line 1 column 2"},
      {"reserves missing", no_reserves, at_end("missing field `reserves`", no_reserves)},
      {"references null", references_null, at("invalid type: null, expected a sequence", references_null, "null")},
      {"kind null", kind_null, at("invalid type: null, expected a string", kind_null, "null")},
      {"signatures an array", signatures_array, at("invalid type: sequence, expected a map", signatures_array, ":")},
      {"Kind with a capital", capital, at("unknown field `Kind`, " + keys, capital, "\"Kind\"")},
      {"kind twice", kind_twice, at("duplicate field `kind`", kind_twice, "\"kind\"", 2), "", "duplicate field `kind`",
       ""},
      {"trashedAt null then again", trashed_twice, at("duplicate field `trashedAt`", trashed_twice, "\"trashedAt\"", 2),
       "", "duplicate field `trashedAt`", ""},
      {"a key twice inside signatures keeps the later", signatures_twice, "", kAsText, kAsText, kAsValue,
       R"({"state":"preparation",)" + kRest + R"(,"signatures":{"AB":"y","ZZ":"z"}})"},
      {"16 elements", array_of(16), "", kAsText, kAsText, kAsValue, kMinimal},
      {"17 elements", array_of(17), "", kAsText, kAsText, kAsValue, kMinimal},
      {"9 elements", nine, at_end("invalid length 10, expected struct CahierVt with 17 elements", nine)},
      {"no element", "[]", "invalid length 2, expected struct CahierVt with 17 elements at line 1 column 2"},
      {"18 elements", eighteen,
       "trailing characters at line 1 column " + std::to_string(eighteen.find(",\"extra\"") + 2),
       "invalid length 18, expected fewer elements in array", "invalid length 18, expected 17 elements in sequence",
       "invalid length 18, expected 17 elements in sequence"},
      {"17 elements and a comma", seventeen_comma, at_end("trailing comma", seventeen_comma), kNotJson,
       "trailing comma"},
      {"null", "null", "invalid type: null, expected struct CahierVt at line 1 column 4"},
      {"a string", R"("x")", "invalid type: string \"x\", expected struct CahierVt at line 1 column 3"},
  };
  run_table(QV_READERS(cahier_vt, CahierVt), cases);
}

TEST(CahierVtRecord, ValueWriterSortsKeysTextWriterKeepsDeclaredOrder) {
  CahierVt book = fixture_book();
  // Given in reverse order, to show that both writers put the signature keys in sorted order.
  book.signatures = {{"ZZ", "z"}, {"AB", "a"}};
  const std::string printed = qv::json::to_text(cahier_vt_to_value(book));
  EXPECT_TRUE(printed.starts_with(R"({"aideMemoire":)")) << printed.substr(0, 40);
  // In declared order `creator` comes before `createdAt`, so this comparison holds only when the
  // keys are sorted. The quotes in the search keep `creator` from matching `creatorName`.
  EXPECT_LT(printed.find(R"("createdAt")"), printed.find(R"("creator")"));
  EXPECT_LT(printed.find(R"("creatorName")"), printed.find(R"("fiches")"));
  EXPECT_LT(printed.find(R"("AB")"), printed.find(R"("ZZ")"));
  const std::string compact = cahier_vt_to_json(book);
  EXPECT_TRUE(compact.starts_with(R"({"state":"execution","trashedAt":null,"creator":"mgr")")) << compact.substr(0, 60);
  EXPECT_TRUE(compact.ends_with(R"("signatures":{"AB":"a","ZZ":"z"}})"));
  // Blanks after the book are accepted; the last check shows that one more brace is not.
  auto back = cahier_vt_from_json(compact + " \n\t ");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, book);
  EXPECT_EQ(cahier_vt_from_json(compact + "}").error().message, "trailing characters");
}

TEST(CahierVtRecord, CommandArgument) {
  const nlohmann::json book = nlohmann::json::parse(kMinimal);
  auto ok = cahier_vt_from_arg({{"cahier", book}}, "cahier_vt_save");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(cahier_vt_to_json(*ok), kMinimal);

  EXPECT_EQ(cahier_vt_from_arg({{"other", 1}}, "cahier_vt_save").error(),
            "invalid args `cahier` for command `cahier_vt_save`: command cahier_vt_save missing required key cahier");
  // The refusal must name the command it was given, here the create one. Only its beginning is
  // compared, because the list of keys is already checked in full by the table above.
  nlohmann::json with_notes = book;
  with_notes["notes"] = "x";
  const std::string refused = cahier_vt_from_arg({{"cahier", with_notes}}, "cahier_vt_create").error();
  EXPECT_TRUE(refused.starts_with(
      "invalid args `cahier` for command `cahier_vt_create`: unknown field `notes`, expected one of `kind`, "))
      << refused;

  // Buffered arguments keep a key repeated inside the book, which is refused.
  const std::string text = R"({"cahier":{"state":"a","state":"b"}})";
  // A parsed nlohmann value holds one entry per key, so the second `state` would go unnoticed
  // there. The buffered copy is passed beside it to keep both, and must outlive the call that
  // takes its address.
  auto buffered = qv::json::buffer_text(text);
  ASSERT_TRUE(buffered);
  EXPECT_EQ(cahier_vt_from_arg(nlohmann::json::parse(text), "cahier_vt_save", &*buffered).error(),
            "invalid args `cahier` for command `cahier_vt_save`: duplicate field `state`");
}

}  // namespace

namespace {

TEST(CahierVtRecord, ReplicatedPayload) {
  using qv::protocol::cahier_vt::testing::fixture_book;
  const std::string book = cahier_vt_to_json(fixture_book());
  // `data` may come before `kind`, when the reader does not yet know what the data is. Both orders
  // must give the same book, and writing puts `kind` first again.
  for (const std::string& text :
       {R"({"kind":"cahier_vt","data":)" + book + "}", R"({"data":)" + book + R"(,"kind":"cahier_vt"})"}) {
    auto payload = qv::protocol::payload_from_json(text);
    ASSERT_TRUE(payload) << payload.error().text();
    const auto* read = payload->get_if<qv::protocol::CahierVt>();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(*read, fixture_book());
    EXPECT_EQ(qv::protocol::payload_to_json(*payload), R"({"kind":"cahier_vt","data":)" + book + "}");
    EXPECT_TRUE(qv::database::payload_is_valid(*payload));
  }
  // A book that does not pass the validation is not accepted for replication.
  CahierVt invalid = fixture_book();
  // The reader takes this text for `kind`, as the assertion on the payload shows, and the validity
  // check is what turns it down. Reading judges the shape of a book, not its values.
  invalid.kind = "VT";
  auto payload = qv::protocol::payload_from_json(R"({"kind":"cahier_vt","data":)" + cahier_vt_to_json(invalid) + "}");
  ASSERT_TRUE(payload);
  EXPECT_FALSE(qv::database::payload_is_valid(*payload));
  // The first error of the book is the envelope's.
  auto short_book = qv::protocol::payload_from_json(R"({"kind":"cahier_vt","data":[]})");
  ASSERT_FALSE(short_book);
  EXPECT_EQ(short_book.error().message, "invalid length 2, expected struct CahierVt with 17 elements");
}

}  // namespace

}  // namespace unit_protocol_cahier_vt_cahier
