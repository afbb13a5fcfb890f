// Golden texts of the compact writer, byte for byte, and round trips through every reader.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sample_records.hpp"

namespace unit_domain_json_writer {
namespace {

using namespace qv::json;
using namespace qv::json::sample;

const char* kU1 = "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b";

// Dereferences the parse result unchecked, so pass only texts that are known to be valid UUIDs.
Uuid uuid(std::string_view s) { return *Uuid::parse(s); }

TEST(JsonWriter, StringEscapes) {
  std::string all;
  for (int c = 0; c < 0x20; ++c) all.push_back(static_cast<char>(c));
  all += "\"\\/\x7f" "é’😀";
  std::string out;
  write_string(out, all);
  EXPECT_EQ(out,
            "\"\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n\\u000b\\f\\r\\u000e\\u000f"
            "\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018\\u0019\\u001a\\u001b\\u001c\\u001d"
            "\\u001e\\u001f\\\"\\\\/\x7f" "é’😀\"");
}

TEST(JsonWriter, Floats) {
  struct Row {
    double v;
    const char* text;
  };
  // The rows sit on both sides of each change of notation: 1e-5 is written out in full but 1e-6
  // takes an exponent, and 1e15 is written out but 1e16 is not. 9007199254740993 is 2^53 + 1,
  // which a double cannot hold, so the literal itself rounds to the even neighbour ending in 992.
  // NaN and the infinities have no JSON number and become null.
  const Row rows[] = {
      {0.0, "0.0"}, {-0.0, "-0.0"}, {1.0, "1.0"}, {12.0, "12.0"}, {-12.0, "-12.0"}, {0.5, "0.5"},
      {0.1, "0.1"}, {1.0 / 3, "0.3333333333333333"}, {123.456, "123.456"}, {1e-5, "0.00001"}, {1.5e-5, "0.000015"},
      {1e-6, "1e-6"}, {1.5e-7, "1.5e-7"}, {1e15, "1000000000000000.0"}, {1234567890123456.0, "1234567890123456.0"},
      {1e16, "1e16"}, {2.5e20, "2.5e20"}, {-2.5e20, "-2.5e20"}, {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"}, {9007199254740993.0, "9007199254740992.0"},
      {std::numeric_limits<double>::quiet_NaN(), "null"}, {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& r : rows) {
    std::string out;
    write_double(out, r.v);
    EXPECT_EQ(out, r.text) << r.text;
    // Non-finite values were written as null, from which get<double>() would throw.
    if (std::isfinite(r.v)) {
      // Reads back to the same double.
      auto back = parse(out);
      ASSERT_TRUE(back);
      EXPECT_EQ(back->get<double>(), r.v);
      // -0.0 == 0.0 is true, so the comparison above cannot notice a lost minus sign; signbit can.
      EXPECT_EQ(std::signbit(back->get<double>()), std::signbit(r.v));
    }
  }
  std::string out;
  // write_double appends, so the results gather in one string. The option adds a plus to positive
  // exponents only: 1e16 becomes 1e+16, while 1.5e-7 and 12.0 stay unchanged.
  for (double v : {1e16, 2.5e20, 1.5e-7, 1e-6, 12.0}) {
    write_double(out, v, ExponentSign::kPlusAndMinus);
    out.push_back(' ');
  }
  EXPECT_EQ(out, "1e+16 2.5e+20 1.5e-7 1e-6 12.0 ");
}

// Builds one record that covers many cases at once: braced, URN and unhyphenated UUID spellings,
// which are all written back in lowercase hyphenated form, a negative revision, characters that
// need escapes, and an unset `dependency` that must appear as null. The golden texts below depend
// on each value here.
Operation sample_operation() {
  Operation op;
  op.schema = 1;
  op.operation_id = uuid(kU1);
  op.organization_id = uuid("{6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4C}");
  op.project_id = uuid("urn:uuid:00000000-0000-0000-0000-000000000001");
  op.entity_id = op.project_id;
  op.base_revision = -3;
  op.resolves = uuid("6f1c2a3b4d5e4f608a7b9c0d1e2f3a4d");
  Project p;
  p.name = "Poste \"A\"\\B\n\tC";
  p.number = "n’1";
  p.status = "active";
  // Inserted out of order so that the expected "B", "a", "b" proves the sorting.
  p.details = {{"b", "2"}, {"B", "0"}, {"a", "1"}};
  p.company = Company{uuid(kU1), "Société"};
  p.records.push_back(ProjectRecord{uuid(kU1), "site", std::nullopt, std::nullopt, {{"name", "S"}}});
  // Sets the alternative to Project, and with it the written kind "project". p is moved from and
  // must not be read afterwards.
  op.payload.value = std::move(p);
  return op;
}

TEST(JsonWriter, OperationInDeclaredOrder) {
  const std::string expected =
      R"({"schema":1,"operationId":"6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b","organizationId":"6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4c",)"
      R"("projectId":"00000000-0000-0000-0000-000000000001","entityId":"00000000-0000-0000-0000-000000000001",)"
      R"("baseRevision":-3,"dependency":null,"resolves":"6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4d",)"
      R"("payload":{"kind":"project","data":{"name":"Poste \"A\"\\B\n\tC","number":"n’1","status":"active",)"
      R"("details":{"B":"0","a":"1","b":"2"},"company":{"id":"6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b","name":"Société"},)"
      R"("records":[{"id":"6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b","kind":"site","parentId":null,"equipmentId":null,)"
      R"("fields":{"name":"S"}}]}}})";
  Operation op = sample_operation();
  EXPECT_EQ(to_json(op), expected);

  // The value form holds the same entries with keys in ascending byte order.
  EXPECT_EQ(to_text(to_value(op)),
            R"({"baseRevision":-3,"dependency":null,"entityId":"00000000-0000-0000-0000-000000000001",)"
            R"("operationId":"6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b","organizationId":"6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4c",)"
            R"("payload":{"data":{"company":{"id":"6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b","name":"Société"},)"
            R"("details":{"B":"0","a":"1","b":"2"},"name":"Poste \"A\"\\B\n\tC","number":"n’1",)"
            R"("records":[{"equipmentId":null,"fields":{"name":"S"},"id":"6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b",)"
            R"("kind":"site","parentId":null}],"status":"active"},"kind":"project"},)"
            R"("projectId":"00000000-0000-0000-0000-000000000001","resolves":"6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4d",)"
            R"("schema":1})");

  // Every reader gives back an equal record.
  auto from_text = from_json<Operation>(expected);
  ASSERT_TRUE(from_text) << from_text.error().text();
  EXPECT_EQ(*from_text, op);
  auto value = to_value(op);
  // Borrows the value and leaves it intact, so it has to run before the owned read below, which
  // consumes the same value.
  auto from_ref = from_value_ref<Operation>(value);
  ASSERT_TRUE(from_ref) << from_ref.error().text();
  EXPECT_EQ(*from_ref, op);
  auto from_owned = from_value<Operation>(std::move(value));
  ASSERT_TRUE(from_owned) << from_owned.error().text();
  EXPECT_EQ(*from_owned, op);
  // std::move by itself is only a cast; the null shows that from_value really took the contents
  // over.
  EXPECT_TRUE(value.is_null()) << "an owned value is used up";
}

TEST(JsonWriter, OmittedKeys) {
  Sheet s;
  s.title = "T";
  // The array mixes 1 and 1.0 to check that integers and floats keep their kinds through the
  // writer.
  s.result = nlohmann::json::parse(R"({"b":[1,1.0,-2],"a":null})");
  EXPECT_EQ(to_json(s), R"({"title":"T","inputs":{},"result":{"a":null,"b":[1,1.0,-2]},"completedAt":null,"version":null})");
  s.deleted = true;
  // 24 is the length of the expected prefix, up to and including the colon after "title".
  EXPECT_EQ(to_json(s).substr(0, 24), R"({"deleted":true,"title":)");
  EXPECT_EQ(to_text(to_value(s)),
            R"({"completedAt":null,"deleted":true,"inputs":{},"result":{"a":null,"b":[1,1.0,-2]},"title":"T","version":null})");

  Book b;
  b.state = "closed";
  // Shows both flag choices side by side: `kind`, `template` and `signatures` vanish at their
  // defaults, while `previousEdition`, which has kDefault alone, is written as null.
  EXPECT_EQ(to_json(b), R"({"state":"closed","trashedAt":null,"number":0,"previousEdition":null})");
  b.kind = "controles";
  b.template_ = "marche";
  b.signatures = {{"ZZ", "z"}, {"AB", "a"}};
  EXPECT_EQ(to_json(b),
            R"({"kind":"controles","template":"marche","state":"closed","trashedAt":null,"number":0,)"
            R"("previousEdition":null,"signatures":{"AB":"a","ZZ":"z"}})");
  auto back = from_json<Book>(to_json(b));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, b);

  Block k;
  k.review = Review::kToReview;
  EXPECT_EQ(to_json(k), R"({"review":"to_review","level":0})");
  // An engaged optional differs from its empty default, so `bounds` is now written, with zeros and
  // the sign of -0.0 kept.
  k.bounds = std::array<double, 4>{0, 0.5, 1e16, -0.0};
  k.widths = {12};
  EXPECT_EQ(to_json(k), R"({"review":"to_review","level":0,"widths":[12.0],"bounds":[0.0,0.5,1e16,-0.0]})");
  EXPECT_EQ(to_json(k, ExponentSign::kPlusAndMinus),
            R"({"review":"to_review","level":0,"widths":[12.0],"bounds":[0.0,0.5,1e+16,-0.0]})");
}

TEST(JsonWriter, GenericValues) {
  // The key "b" comes twice and the last value wins, so true replaces 1. 18446744073709551615 is
  // 2^64 - 1, which fits only an unsigned 64-bit integer and would lose digits as a double. In the
  // sorted output "é" follows "z" because its first UTF-8 byte is 0xC3, above 0x7A.
  auto v = parse(R"({"b":1,"a":[1.0,-0.0,1e16,2,-3,18446744073709551615],"B":{"z":null,"é":"x\u0001"},"b":true})");
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ(to_text(*v),
            R"({"B":{"z":null,"é":"x\u0001"},"a":[1.0,-0.0,1e16,2,-3,18446744073709551615],"b":true})");
  auto other = parse(R"({"a":[1.0,-0.0,1e16,2,-3,18446744073709551615],"b":true,"B":{"é":"x\u0001","z":null}})");
  ASSERT_TRUE(other);
  EXPECT_TRUE(values_equal(*v, *other));
  // An integer never equals a float here, even at the same value, but signed and unsigned integers
  // of equal value do match.
  EXPECT_FALSE(values_equal(nlohmann::json(1), nlohmann::json(1.0)));
  EXPECT_TRUE(values_equal(nlohmann::json(1), nlohmann::json(1u)));
  EXPECT_FALSE(values_equal(nlohmann::json(-1), nlohmann::json(-1.0)));

  // A value nested far deeper than any reader allows is still written, without recursion.
  nlohmann::json deep = nlohmann::json::array();
  nlohmann::json* cur = &deep;
  for (int i = 0; i < 100000; ++i) {
    // Each array receives a single element, so no later push_back moves an element that cur has
    // pointed to.
    cur->push_back(nlohmann::json::array());
    cur = &cur->back();
  }
  // The outermost array plus 100000 nested ones makes 100001, at two brackets each.
  EXPECT_EQ(to_text(deep).size(), 200002u);
}

TEST(JsonReader, OwnedAndBorrowedValuesAgree) {
  // The parsed value presents keys in byte order: "data" before "kind" takes the buffered road.
  auto parsed = nlohmann::json::parse(to_json(sample_operation()));
  auto ref = from_value_ref<Operation>(parsed);
  ASSERT_TRUE(ref);
  EXPECT_EQ(*ref, sample_operation());
  // Compares with a fresh parse to prove that the borrowed read left its input unchanged.
  EXPECT_EQ(parsed, nlohmann::json::parse(to_json(sample_operation())));

  // Lists of records.
  auto list = from_json<std::vector<Company>>(R"([{"id":")" + std::string(kU1) + R"(","name":"a"},[")" + kU1 + R"(","b"]])");
  // The second element gives the record as an array by position; it is written back in the object
  // form like the first.
  ASSERT_TRUE(list) << list.error().text();
  EXPECT_EQ(list->size(), 2u);
  EXPECT_EQ(to_json(*list), R"([{"id":")" + std::string(kU1) + R"(","name":"a"},{"id":")" + kU1 + R"(","name":"b"}])");
  auto bad = from_json<std::vector<Company>>(R"({})");
  ASSERT_FALSE(bad);
  // Column 0 means the refusal is placed before the first character: an object is turned down by
  // its kind, without its contents being read.
  EXPECT_EQ(bad.error().text(), "invalid type: map, expected a sequence at line 1 column 0");
}

TEST(JsonReader, NegativeZeroIsAnInteger) {
  // The minus sign does not make the number unfit for an unsigned field, since -0 is the integer
  // 0.
  auto b = from_json<Book>(R"({"state":"s","number":-0})");
  ASSERT_TRUE(b) << b.error().text();
  EXPECT_EQ(b->number, 0u);
  auto v = parse("[-0,-0.0,1e-400]");
  ASSERT_TRUE(v);
  // Only the integer -0 loses its sign; -0.0 is a float and keeps it. 1e-400 is below the smallest
  // double and reads as 0.0 instead of being refused.
  EXPECT_EQ(to_text(*v), "[0,-0.0,0.0]");
}

}  // namespace

}  // namespace unit_domain_json_writer
