// Reserves, their lifts and photo references: every source, and the exact compact text.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "harness.hpp"
#include "protocol/cahier_vt/reserve.hpp"

namespace unit_protocol_cahier_vt_reserve {
namespace {

using namespace qv::protocol::cahier_vt;
using namespace qv::protocol::cahier_vt::testing;

// The keys stand in written order and the text ends in "}". Rows below cut that last character and
// append further keys, so the closing brace must stay last.
const std::string kLift5 = R"({"date":"2024-02-01","name":"DUPONT","function":"Chef","visa":"JDU","observations":""})";

// Dates are plain text to the reader: "01/02/2024" and an empty date are both read and written
// back unchanged. The five leading fields are required and written even when empty; the three
// stamps may be absent and are left out when empty, each on its own.
TEST(CahierVtLift, EverySourceGivesTheVerdictOfTheTable) {
  const std::string keys = "expected one of `date`, `name`, `function`, `visa`, `observations`, `signedBy`, "
                           "`signedName`, `signedAt`";
  // A stamp may be left out, but null does not mean left out: it fails as a wrong type, before the
  // missing date is noticed.
  std::string signed_at_null = R"({"signedAt":null})";
  // With two fields absent, the error names the first in field order, here `visa`, and not
  // `observations`.
  std::string no_visa_obs = R"({"date":"","name":"","function":""})";
  std::string capital = R"({"Date":""})";
  // The text reader meets both keys and refuses the second, hence the occurrence number 2 in the
  // expected position. A parsed value holds one `date`, so reading it goes on and fails on the
  // missing `name` instead.
  std::string twice = R"({"date":"","date":""})";
  // The length reported is the index of the first required element not found: index 4 is
  // `observations`. The 8 in the message counts the optional stamps too, though five elements are
  // enough.
  std::string four = R"(["","","",""])";
  // Column 26 is the opening quote of the ninth string: the bracket takes column 1, eight elements
  // of three characters each reach column 25, and the next character is the first surplus one.
  std::string nine = R"(["","","","","","","","","9"])";
  std::vector<Case> cases = {
      {"the five required keys", kLift5, "", kAsText, kAsText, kAsValue, kLift5},
      {"an empty signedBy is not written", kLift5.substr(0, kLift5.size() - 1) + R"(,"signedBy":""})", "", kAsText,
       kAsText, kAsValue, kLift5},
      {"each stamp on its own: signedName right after observations",
       kLift5.substr(0, kLift5.size() - 1) + R"(,"signedAt":"","signedName":"Jean DUPONT"})", "", kAsText, kAsText,
       kAsValue, kLift5.substr(0, kLift5.size() - 1) + R"(,"signedName":"Jean DUPONT"})"},
      {"a date written day first is read", R"(["01/02/2024","N","F","V","O","acc","S","2024-02-01T08:00:00Z"])", "",
       kAsText, kAsText, kAsValue,
       R"({"date":"01/02/2024","name":"N","function":"F","visa":"V","observations":"O","signedBy":"acc","signedName":"S","signedAt":"2024-02-01T08:00:00Z"})"},
      {"signedAt null", signed_at_null, at("invalid type: null, expected a string", signed_at_null, "null")},
      {"empty object", "{}", "missing field `date` at line 1 column 2"},
      {"visa and observations missing", no_visa_obs, at_end("missing field `visa`", no_visa_obs)},
      {"Date with a capital", capital, at("unknown field `Date`, " + keys, capital, "\"Date\"")},
      {"date twice", twice, at("duplicate field `date`", twice, "\"date\"", 2), "missing field `name`"},
      {"five strings", R"(["","","","",""])", "", kAsText, kAsText, kAsValue,
       R"({"date":"","name":"","function":"","visa":"","observations":""})"},
      {"four strings", four, at_end("invalid length 4, expected struct Lift with 8 elements", four)},
      {"nine strings", nine, "trailing characters at line 1 column 26", "invalid length 9, expected fewer elements in array",
       "invalid length 9, expected 8 elements in sequence", "invalid length 9, expected 8 elements in sequence"},
      {"a number", "1", "invalid type: integer `1`, expected struct Lift at line 1 column 1"},
  };
  run_table(QV_READERS(lift, Lift), cases);

  // Each field gets its own letter, so two swapped fields would show. The value form sorts its
  // keys by name, unlike the direct text, which keeps field order.
  auto l = lift_from_json(R"(["D","N","F","V","O","B","S","A"])");
  ASSERT_TRUE(l);
  EXPECT_EQ(qv::json::to_text(lift_to_value(*l)),
            R"({"date":"D","function":"F","name":"N","observations":"O","signedAt":"A","signedBy":"B","signedName":"S","visa":"V"})");
  Lift other = *l;
  // Changing the last field alone must break equality, which shows that the comparison reaches the
  // stamps.
  other.signed_at = "B";
  EXPECT_NE(other, *l);
}

// The result has two layers: the outer one tells whether reading succeeded, the inner one whether
// a lift is there. A null is a success with an empty inner layer, not an error.
TEST(CahierVtLift, OptionalLiftOfEverySource) {
  auto none = optional_lift_from_json("  null");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  auto some = optional_lift_from_json(kLift5);
  // Both layers are tested before the double dereference below, which would be undefined if either
  // were empty.
  ASSERT_TRUE(some && some->has_value());
  EXPECT_EQ((*some)->name, "DUPONT");
  auto from_value = optional_lift_from_value(nlohmann::json(nullptr));
  ASSERT_TRUE(from_value);
  EXPECT_FALSE(from_value->has_value());
  const nlohmann::json lent = nlohmann::json::parse(R"(["","","","",""])");
  auto from_ref = optional_lift_from_value_ref(lent);
  ASSERT_TRUE(from_ref && from_ref->has_value());
  auto wrong = optional_lift_from_value_ref(nlohmann::json("x"));
  ASSERT_FALSE(wrong);
  // Errors from a parsed value carry no line or column, since the positions of the source text are
  // gone by then.
  EXPECT_EQ(wrong.error().message, "invalid type: string \"x\", expected struct Lift");
}

// Type errors in a nested lift or photo surface first, even when the reserve's own required keys
// are absent too, because fields are read in input order and missing ones are looked for at the
// end.
TEST(CahierVtReserve, EverySourceGivesTheVerdictOfTheTable) {
  const std::string keys =
      "expected one of `id`, `number`, `identification`, `observations`, `blocking`, `lift`, `photos`";
  const std::string four = R"({"id":"r1","number":3,"identification":"Câble","observations":""})";
  // Three optional fields, two rules: an absent `blocking` and an empty `photos` are left out, but
  // an absent lift is written as null. The lifted row cuts the last five characters, `null}`, and
  // puts a lift and a brace in their place.
  const std::string four_written = R"({"id":"r1","number":3,"identification":"Câble","observations":"","lift":null})";
  std::string no_ident_obs = R"({"id":"r1","number":1})";
  std::string unknown = R"({"Number":1})";
  // 4294967296 is one above the largest u32. An integer out of range is an invalid value, whereas
  // 3.0 is an invalid type even though it is a whole number.
  std::string number_big = R"({"number":4294967296})";
  std::string number_negative = R"({"number":-1})";
  std::string number_float = R"({"number":3.0})";
  std::string number_text = R"({"number":"3"})";
  std::string blocking_text = R"({"blocking":"yes"})";
  std::string photos_null = R"({"photos":null})";
  // The second "}" closes the photo without a name, so that is where the error is expected; the
  // first photo is complete.
  std::string bad_photo = R"({"photos":[{"id":"p1","name":"a"},{"id":"p2"}]})";
  std::string bad_lift = R"({"lift":{"date":""}})";
  std::string a3 = R"(["r1",1,"I"])";
  // The reported length is 5, not 4. `blocking` at index 4 may be absent in the array form, so the
  // reader goes on to the lift at index 5 and fails there. In the object form the same missing
  // lift is accepted as null.
  std::string a4 = R"(["r1",1,"I",""])";
  // Giving the fifth element changes nothing: index 5 is still absent. A sixth element, null or a
  // lift, makes the array valid, and `photos` after it may be left out.
  std::string a5 = R"(["r1",1,"I","",null])";
  // The needle ends on the eighth element, the first character that the text reader cannot place
  // after seven values.
  std::string a8 = R"(["r1",1,"I","",null,null,[],1])";
  // In a parsed value the repeated key has collapsed into one, so the fault found there is the
  // missing `identification`.
  std::string twice = R"({"id":"r1","number":1,"number":1})";
  std::vector<Case> cases = {
      {"the four required keys", four, "", kAsText, kAsText, kAsValue, four_written},
      {"keys in any order", R"({"observations":"","identification":"Câble","number":3,"id":"r1"})", "", kAsText,
       kAsText, kAsValue, four_written},
      {"null blocking, lift and empty photos are left out or null",
       R"({"id":"r1","number":3,"identification":"Câble","observations":"","blocking":null,"lift":null,"photos":[]})",
       "", kAsText, kAsText, kAsValue, four_written},
      {"blocking false and one photo",
       R"({"photos":[["p1","IMG 1.jpg"]],"blocking":false,"id":"r1","number":3,"identification":"Câble","observations":""})",
       "", kAsText, kAsText, kAsValue,
       R"({"id":"r1","number":3,"identification":"Câble","observations":"","blocking":false,"lift":null,"photos":[{"id":"p1","name":"IMG 1.jpg"}]})"},
      {"a lifted reserve", four.substr(0, four.size() - 1) + R"(,"lift":)" + kLift5 + "}", "", kAsText, kAsText,
       kAsValue, four_written.substr(0, four_written.size() - 5) + kLift5 + "}"},
      {"number at the top of u32", R"({"id":"r","number":4294967295,"identification":"","observations":""})", ""},
      {"empty object", "{}", "missing field `id` at line 1 column 2"},
      {"identification and observations missing", no_ident_obs, at_end("missing field `identification`", no_ident_obs)},
      {"an unknown key before the missing ones", unknown, at("unknown field `Number`, " + keys, unknown, "\"Number\"")},
      {"number above u32", number_big, at("invalid value: integer `4294967296`, expected u32", number_big, "4294967296")},
      {"number -1", number_negative, at("invalid value: integer `-1`, expected u32", number_negative, "-1")},
      {"number 3.0", number_float, at("invalid type: floating point `3.0`, expected u32", number_float, "3.0")},
      {"number a string", number_text, at("invalid type: string \"3\", expected u32", number_text, "\"3\"")},
      {"blocking a string", blocking_text, at("invalid type: string \"yes\", expected a boolean", blocking_text, "\"yes\"")},
      {"photos null", photos_null, at("invalid type: null, expected a sequence", photos_null, "null")},
      {"one faulty photo fails the reserve", bad_photo, at("missing field `name`", bad_photo, "}", 2)},
      {"a faulty lift fails the reserve", bad_lift, at("missing field `name`", bad_lift, "}")},
      {"number twice", twice, at("duplicate field `number`", twice, "\"number\"", 2), "missing field `identification`"},
      {"six elements, the last null", R"(["r1",3,"Câble","",null,null])", "", kAsText, kAsText, kAsValue, four_written},
      {"three elements", a3, at_end("invalid length 3, expected struct Reserve with 7 elements", a3)},
      {"four elements: the lift has no default", a4, at_end("invalid length 5, expected struct Reserve with 7 elements", a4)},
      {"five elements, the fifth null", a5, at_end("invalid length 5, expected struct Reserve with 7 elements", a5)},
      {"eight elements", a8, at("trailing characters", a8, "],1"), "invalid length 8, expected fewer elements in array",
       "invalid length 8, expected 7 elements in sequence", "invalid length 8, expected 7 elements in sequence"},
      {"a string", R"("r1")", "invalid type: string \"r1\", expected struct Reserve at line 1 column 4"},
  };
  run_table(QV_READERS(reserve, Reserve), cases);

  // All seven positions are filled to fix the array order. The value form then sorts the keys by
  // name, and the photo given as an array comes out as an object.
  auto r = reserve_from_json(R"(["r1",3,"I","O",true,null,[["p","n"]]])");
  ASSERT_TRUE(r);
  EXPECT_EQ(qv::json::to_text(reserve_to_value(*r)),
            R"({"blocking":true,"id":"r1","identification":"I","lift":null,"number":3,"observations":"O","photos":[{"id":"p","name":"n"}]})");
}

// The id is free text here, unlike the book id of a photo record. Both fields are required, empty
// strings being enough.
TEST(CahierVtPhotoRef, EverySourceGivesTheVerdictOfTheTable) {
  std::string only_id = R"({"id":"p1"})";
  // With two known fields the message joins them with "or" instead of listing them after "one of".
  std::string unknown = R"({"ID":"p1"})";
  std::string three = R"(["p","n","x"])";
  std::vector<Case> cases = {
      {"object form", R"({"name":"IMG.jpg","id":"p1"})", "", kAsText, kAsText, kAsValue, R"({"id":"p1","name":"IMG.jpg"})"},
      {"array form", R"(["p1","IMG.jpg"])", "", kAsText, kAsText, kAsValue, R"({"id":"p1","name":"IMG.jpg"})"},
      {"the id is not read as a UUID", R"({"id":"not a uuid","name":""})", ""},
      {"name missing", only_id, at_end("missing field `name`", only_id)},
      {"unknown key", unknown, at("unknown field `ID`, expected `id` or `name`", unknown, "\"ID\"")},
      {"one element", R"(["p"])", "invalid length 1, expected struct PhotoRef with 2 elements at line 1 column 5"},
      {"three elements", three, at("trailing characters", three, "\"n\",\""), "invalid length 3, expected fewer elements in array",
       "invalid length 3, expected 2 elements in sequence", "invalid length 3, expected 2 elements in sequence"},
      {"null", "null", "invalid type: null, expected struct PhotoRef at line 1 column 4"},
  };
  run_table(QV_READERS(photo_ref, PhotoRef), cases);
}

TEST(CahierVtReserve, ListsAndCompactText) {
  using List = std::vector<Reserve>;
  // The first "]" closes the five-element reserve, whose lift at index 5 is absent. Reading stops
  // there, so the second reserve, faulty as well, is not reported.
  std::string bad = R"([["r1",1,"I","",null],{"id":"r2"}])";
  std::vector<Case> cases = {
      {"empty list", "[]", "", kAsText, kAsText, kAsValue, "[]"},
      {"one faulty reserve fails the list", bad, at("invalid length 5, expected struct Reserve with 7 elements", bad, "]")},
  };
  run_table(QV_READERS(reserve_list, List), cases);

  // Exact bytes of the mission digests: an open reserve, then one blocking with a lift stamped in part.
  Reserve open{"r1", 12, "Câble \"HS\"", "", std::nullopt, std::nullopt, {}};
  std::string out;
  reserve_write_compact(out, open);
  EXPECT_EQ(out, R"({"id":"r1","number":12,"identification":"Câble \"HS\"","observations":"","lift":null})");
  Reserve lifted = open;
  // False is a given answer and is written, unlike the absent value in `open`, which leaves the
  // key out.
  lifted.blocking = false;
  // Of the four empty texts, `observations` is written because it is required; signedBy and
  // signedAt are left out around the signedName that is set.
  lifted.lift = Lift{"2024-02-01", "N", "F", "V", "", "", "Jean", ""};
  lifted.photos = {PhotoRef{"p1", "a/b"}};
  // The string is reused, so it is emptied first to make the next comparison cover one reserve
  // alone.
  out.clear();
  reserve_write_compact(out, lifted);
  EXPECT_EQ(out, R"({"id":"r1","number":12,"identification":"Câble \"HS\"","observations":"","blocking":false,)"
                 R"("lift":{"date":"2024-02-01","name":"N","function":"F","visa":"V","observations":"","signedName":"Jean"},)"
                 R"("photos":[{"id":"p1","name":"a/b"}]})");
  std::string lift_text, photo_text;
  lift_write_compact(lift_text, *lifted.lift);
  photo_ref_write_compact(photo_text, lifted.photos[0]);
  // The lift must appear inside the reserve byte for byte as its own writer gives it. Nested and
  // standalone text have to change together.
  EXPECT_NE(out.find(lift_text), std::string::npos);
  EXPECT_EQ(photo_text, R"({"id":"p1","name":"a/b"})");
  EXPECT_EQ(out, reserve_to_json(lifted));
}

}  // namespace

}  // namespace unit_protocol_cahier_vt_reserve
