// The data of an ITE document, its measurement lines and the document number.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "domain/json/json.hpp"
#include "protocol/ite/document.hpp"

namespace unit_protocol_ite_document {
namespace {

using nlohmann::json;
namespace ite = qv::protocol::ite;

// Builds a whole document by concatenation, so each argument lands in the JSON as raw text.
// `revision` can then be a number, a quoted string or an oversized literal, `extra` must open with
// its own comma, and `validator` must end with one.
std::string data_text(const std::string& extra = "", const std::string& revision = "3",
                      const std::string& validator = "") {
  return R"({"sheetId":"s","projectId":"p","sourceRevision":7,"revision":)" + revision +
         R"(,"documentNumber":"ITE-2026-s","inputs":{"zone":"Z"},"calculation":{"ruleVersion":"r","workbookHash":"h",)"
         R"("status":"VÉRIFIÉ","issues":[],"values":{}},"author":"Léa Petit","authorId":"u","measurements":{"u1":)"
         R"({"value":12,"min":8,"max":18,"unit":"V","status":"CONFORME"}},)" +
         validator + R"("createdAt":"t","sourceUpdatedAt":"t","templateId":"ITE_MAINTENANCE","templateVersion":"1.0.5",)"
                     R"("locale":"fr-FR")" +
         extra + "}";
}

TEST(IteDocumentData, ReadAndWrite) {
  // A field the document doesn't define, here `extra` with an array, must not make the reading
  // fail.
  auto d = ite::parse_ite_document_data(data_text(R"(,"extra":[1,2])"));
  ASSERT_TRUE(d) << d.error().message;
  // The text has no `validator` key at all. Absent reads as empty, is written back as null, and
  // null is accepted again below, so a written document can be read.
  EXPECT_FALSE(d->validator);
  EXPECT_EQ(d->measurements.at("u1").value, 12.0);
  const std::string written = ite::write_ite_document_data(*d);
  EXPECT_NE(written.find(R"("validator":null)"), std::string::npos);
  // The input holds the integers 12, 8 and 18. They come back as 12.0, 8.0 and 18.0 because
  // measurements are held as floating point.
  EXPECT_NE(written.find(R"({"value":12.0,"min":8.0,"max":18.0,"unit":"V","status":"CONFORME"})"), std::string::npos);
  EXPECT_TRUE(ite::parse_ite_document_data(data_text("", "3", R"("validator":null,)")));
  // The revision must be an integer literal that fits a signed 64-bit number: 3.0 and "3" are
  // refused, and so is 9223372036854775808, which is 2^63, one past the largest.
  EXPECT_FALSE(ite::parse_ite_document_data(data_text("", "3.0")));
  EXPECT_FALSE(ite::parse_ite_document_data(data_text("", "\"3\"")));
  EXPECT_FALSE(ite::parse_ite_document_data(data_text("", "9223372036854775808")));
  std::string without_locale = data_text();
  // 17 is the exact length of the removed text, comma included, so what remains is still
  // well-formed JSON and the refusal comes from the missing field alone.
  without_locale.erase(without_locale.find(R"(,"locale":"fr-FR")"), 17);
  EXPECT_FALSE(ite::parse_ite_document_data(without_locale));
  std::string number_input = data_text();
  // The replaced object is 12 characters long. Input values must be strings, so a zone given as
  // the number 5 is refused rather than converted.
  number_input.replace(number_input.find(R"({"zone":"Z"})"), 12, R"({"zone":5})");
  EXPECT_FALSE(ite::parse_ite_document_data(number_input));
}

TEST(IteDocumentData, MeasurementLinesAndNumber) {
  // Two of the four lines survive: u2 has a string as its minimum and uvePlus has no status, and
  // such lines are left out without an error. The units are not in these values; they follow from
  // the measurement's key.
  const json values = {{"measurements",
                        {{"cadence", {{"value", 189}, {"min", 188}, {"max", 190}, {"status", "CONFORME"}}},
                         {"u1", {{"value", 9.5}, {"min", 8}, {"max", 18}, {"status", "CONFORME"}}},
                         {"u2", {{"value", 30}, {"min", "10"}, {"max", 57}, {"status", "CONFORME"}}},
                         {"uvePlus", {{"value", 60}, {"min", 57}, {"max", 92}}}}}};
  const auto lines = ite::document_measurements(values);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines.at("cadence").unit, "imp/min");
  EXPECT_EQ(lines.at("cadence").min, 188.0);
  EXPECT_EQ(lines.at("u1").unit, "V");
  // Null, an array or no `measurements` at all each give an empty result, not a failure.
  EXPECT_TRUE(ite::document_measurements(json{{"measurements", nullptr}}).empty());
  EXPECT_TRUE(ite::document_measurements(json{{"measurements", json::array()}}).empty());
  EXPECT_TRUE(ite::document_measurements(json::object()).empty());
  // The number takes the first four characters of the timestamp and the identifier without its
  // dashes. A timestamp shorter than four characters is used as it is, so "20" gives ITE-20.
  EXPECT_EQ(ite::format_document_number("2026-03-04T09:15:00+00:00", "0b8f2c1e-4d7a-4f3b-9a51-2e6c7d8f9a10"),
            "ITE-2026-0b8f2c1e4d7a4f3b9a512e6c7d8f9a10");
  EXPECT_EQ(ite::format_document_number("20", "a-b"), "ITE-20-ab");
  const ite::DocumentArtifactSummary s{"i", 2, 7, "N", "1.0.5", "abc", "t"};
  EXPECT_EQ(qv::json::to_json(s), R"({"id":"i","revision":2,"sourceRevision":7,"documentNumber":"N",)"
                                  R"("templateVersion":"1.0.5","sha256":"abc","createdAt":"t"})");
}

}  // namespace

}  // namespace unit_protocol_ite_document
