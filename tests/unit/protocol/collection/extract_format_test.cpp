/*
 * Checks how a collection extract is shrunk in stages until its JSON text fits a byte limit.
 * Helpers build extracts with known line counts and text lengths, and the tests measure them with
 * the same byte counter that sets the limits, so each limit stops the work at a chosen stage.
 * Designations are cut first, then the lines of document sheets go, and titles are cut last. The
 * reducer returns its best result even when that is still too big, so a caller has to ask
 * separately whether it fits.
 */
#include "protocol/collection/extract_format.hpp"

#include <gtest/gtest.h>

#include <string>

#include "domain/json/write.hpp"

namespace qv::protocol::collection {
namespace unit_protocol_collection_extract_format {

namespace {

using nlohmann::json;

// Repeats the whole piece, so a letter of two bytes is never split and n counts letters.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

json sheet(std::string nature, int lines, const std::string& designation, const std::string& titre) {
  json lignes = json::array();
  for (int i = 0; i < lines; ++i) {
    lignes.push_back({{"code", std::to_string(i + 1)}, {"designation", designation}, {"marque", "?"}, {"page", nullptr}});
  }
  return {{"code", "E12"}, {"date", ""},  {"indice", "A"},    {"lignes", lignes},
          {"nature", nature}, {"pages", {2}}, {"titre", titre}};
}

json extract_of(json gardes) {
  return {{"bordereaux", json::array()},
          {"collection", {{"anomalies", json::array()}, {"gardes", std::move(gardes)}, {"version", 12}}},
          {"date", ""},
          {"indice", ""},
          {"reference", ""}};
}

TEST(ExtractFormat, SmallExtractComesBackUnchanged) {
  const json e = extract_of(json::array({sheet("document", 3, "Plan de voies", "Titre")}));
  EXPECT_EQ(serialize_collection_extract(e, kExtractByteLimit), e);
  EXPECT_TRUE(collection_extract_fits(e, kExtractByteLimit));
  // The text has 16 bytes: keys come out sorted, there are no spaces, and the accented letter
  // counts as two raw bytes instead of a longer escape.
  EXPECT_EQ(extract_json_bytes(json{{"b", 1}, {"a", "é"}}), std::string(R"({"a":"é","b":1})").size());
}

TEST(ExtractFormat, StagesStopAsSoonAsTheExtractFits) {
  const std::string accented = repeat("\xC3\xA9", 60);  // 60 letters, 120 bytes
  const std::string long_title = repeat("T", 150);
  const json gardes = json::array({sheet("document", 250, accented, long_title),
                                    sheet("Document", 20, accented, long_title),
                                    sheet("repertoire", 20, accented, long_title)});
  const json full = extract_of(gardes);
  const std::size_t full_size = extract_json_bytes(full);

  // Stage 1 is enough: designations cut to 48 characters (not bytes), lines kept.
  json after1 = full;
  // The expected result is built by hand. Cutting 60 letters to 48 saves 24 bytes on each of the
  // 290 lines.
  for (auto& s : after1["collection"]["gardes"])
    for (auto& l : s["lignes"]) l["designation"] = repeat("\xC3\xA9", 48);
  // The limit equals the size of the expected result, so an extract exactly at the limit counts as
  // fitting.
  json r = serialize_collection_extract(full, extract_json_bytes(after1));
  EXPECT_EQ(r, after1);

  // Stage 3: the "document" sheet loses its lines and counts them; "Document" and others keep theirs.
  r = serialize_collection_extract(full, extract_json_bytes(after1) - 30'000);
  const json& g = r["collection"]["gardes"];
  EXPECT_EQ(g[0]["lignesRetirees"], 250);
  EXPECT_TRUE(g[0]["lignes"].empty());
  EXPECT_FALSE(g[1].contains("lignesRetirees"));
  EXPECT_EQ(g[1]["lignes"].size(), 20U);
  EXPECT_EQ(g[1]["lignes"][0]["designation"], repeat("\xC3\xA9", 48));
  EXPECT_EQ(g[2]["lignes"][0]["designation"], repeat("\xC3\xA9", 48));
  EXPECT_EQ(g[0]["titre"], long_title);  // stage 4 not reached

  // Limit never reached: titles cut to 60 characters, and the caller learns it does not fit.
  r = serialize_collection_extract(full, 10);
  EXPECT_EQ(r["collection"]["gardes"][2]["titre"], repeat("T", 60));
  EXPECT_FALSE(collection_extract_fits(r, 10));
  EXPECT_LT(extract_json_bytes(r), full_size);
}

TEST(ExtractFormat, OversizeBeyondTheSheetsIsReportedNotHidden) {
  // Warnings are never reduced: a huge anomaly list keeps the extract over the limit after every stage.
  json e = extract_of(json::array({sheet("document", 2, "x", "t")}));
  e["collection"]["anomalies"] = json::array();
  for (int i = 0; i < 200; ++i) e["collection"]["anomalies"].push_back(repeat("a", 400));
  // The warnings alone hold 80,000 letters, so this test needs kExtractByteLimit to stay below
  // that size.
  const json r = serialize_collection_extract(e, kExtractByteLimit);
  EXPECT_EQ(r["collection"]["anomalies"], e["collection"]["anomalies"]);
  EXPECT_FALSE(collection_extract_fits(r, kExtractByteLimit));
}

TEST(ExtractFormat, OddShapesAreSkipped) {
  // Even "[]" takes two bytes, so a limit of 1 makes these shapes go through the reduction instead
  // of returning early as small enough.
  for (json e : {json{{"collection", {{"gardes", "x"}}}}, json{{"collection", 3}}, json::array()}) {
    EXPECT_EQ(serialize_collection_extract(e, 1), e);
  }
  json bad = extract_of(json::array({json{{"nature", "document"}, {"lignes", 5}, {"titre", 7}}}));
  const json r = serialize_collection_extract(bad, 1);
  // Lines that are not a list count as zero removed, and a title that is not text becomes empty;
  // neither may throw.
  EXPECT_EQ(r["collection"]["gardes"][0]["lignesRetirees"], 0);
  EXPECT_EQ(r["collection"]["gardes"][0]["titre"], "");
}

}  // namespace
}  // namespace unit_protocol_collection_extract_format
}  // namespace qv::protocol::collection
