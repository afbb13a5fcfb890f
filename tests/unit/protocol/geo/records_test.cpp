// Kilometre points and the replicated geo records.

#include <cstdint>
#include <optional>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "domain/encoding.hpp"
#include "domain/json/json.hpp"
#include "protocol/geo/records.hpp"

namespace unit_protocol_geo_records {
namespace {

using qv::protocol::geo::GeoPlan;
using qv::protocol::geo::GeoSource;
using qv::protocol::geo::parse_pk;
using qv::protocol::geo::validate_geo_plan;
using qv::protocol::geo::validate_geo_source_chunk;
using nlohmann::json;

// `metres` is empty when the text must be refused, which keeps a refusal apart from the valid
// point 0.
struct PkCase {
  const char* text;
  std::optional<std::uint64_t> metres;
};

TEST(ParsePk, GrammarAndOverflow) {
  // After `+` the metres need exactly three digits, so `12+5` is refused. After a comma or a point
  // one to three digits are a decimal part filled up on the right: `12,5` is 12 500 m and `12.05`
  // is 12 050 m. Repeated `PK` and `km` marks are stripped, in that exact case only. The largest
  // value is 18446744073709551 km and 615 m; one metre more overflows the addition, and one
  // kilometre more already overflows the multiplication by 1000.
  const PkCase cases[] = {
      {"PK 12+345", 12'345},
      {"PK12+345 km", 12'345},
      {"12+345km", 12'345},
      {"12", 12'000},
      {"0+000", 0},
      {"12,345", 12'345},
      {"12,5", 12'500},
      {"12.05", 12'050},
      {"PKPK 3", 3'000},
      {"12 kmkm", 12'000},
      {"  PK 012+045 km  ", 12'045},
      {"\u00a012+345\u2003", 12'345},
      {"12+5", std::nullopt},
      {"12.3456", std::nullopt},
      {"1+2+3", std::nullopt},
      {"12,5+345", std::nullopt},
      {"+345", std::nullopt},
      {"12+", std::nullopt},
      {"12 + 345", std::nullopt},
      {"pk 12+345", std::nullopt},
      {"12 KM", std::nullopt},
      {"PK", std::nullopt},
      {"", std::nullopt},
      {"-1+000", std::nullopt},
      {"\xef\xbc\x91\xef\xbc\x92", std::nullopt},  // full-width digits
      {"18446744073709551+615", UINT64_MAX},
      {"18446744073709551+616", std::nullopt},
      {"18446744073709552", std::nullopt},
      {"184467440737095516150", std::nullopt},
      // Kilometres that overflow on their own (2^64 would wrap to 0), and the largest that does not.
      {"18446744073709551616", std::nullopt},
      {"18446744073709551615", std::nullopt},
      {"18446744073709551616+000", std::nullopt},
      {"18446744073709551", 18'446'744'073'709'551'000u},
  };
  // The text is added to the failure message, as the rows carry no label of their own.
  for (const auto& c : cases) EXPECT_EQ(parse_pk(c.text), c.metres) << c.text;
}

TEST(GeoRecords, PlanReadsAnyDocumentAndWritesItsKeysInOrder) {
  // `document` must be present but may hold anything, null included. The array form works too,
  // with exactly one element.
  EXPECT_TRUE(qv::json::from_json<GeoPlan>(R"({"document":{}})"));
  EXPECT_TRUE(qv::json::from_json<GeoPlan>(R"({"document":null})"));
  EXPECT_TRUE(qv::json::from_json<GeoPlan>(R"([{}])"));
  // Each of these breaks the outer shape: key missing, key unknown, key repeated, wrong number of
  // elements, or no object at all.
  for (const char* bad : {R"({})", R"({"document":{},"x":1})", R"({"document":{},"document":{}})", "[]",
                          "[{},{}]", "null"}) {
    EXPECT_FALSE(qv::json::from_json<GeoPlan>(bad)) << bad;
  }
  auto plan = qv::json::from_json<GeoPlan>(R"({"document":{"z":1,"a":{"y":2,"b":3}}})");
  ASSERT_TRUE(plan);
  // The keys inside the document are sorted at each level, so two plans that differ only in key
  // order are written alike.
  EXPECT_EQ(qv::json::to_json(*plan), R"({"document":{"a":{"b":3,"y":2},"z":1}})");
}

TEST(GeoRecords, SourceChunkIsStrictAndWritesTheCanonicalUuid) {
  // The keys are out of order and the identifier is in braces and upper case. Both are accepted on
  // reading and neither survives writing.
  const std::string ok =
      R"({"data":"AAE=","index":0,"size":2,"kind":"pdf","hash":"h","name":"n","sourceId":"{0123ABCD-0000-4000-8000-00000000000A}"})";
  auto chunk = qv::json::from_json<GeoSource>(ok);
  ASSERT_TRUE(chunk) << chunk.error().message;
  EXPECT_EQ(qv::json::to_json(*chunk),
            R"({"sourceId":"0123abcd-0000-4000-8000-00000000000a","name":"n","hash":"h","kind":"pdf","size":2,)"
            R"("index":0,"data":"AAE="})");
  EXPECT_TRUE(qv::json::from_json<GeoSource>(ok + " \n"));
  // One fault per text: a key in the wrong case, a null name, a size written as a floating-point
  // number, a negative index, an array lacking its last element, and text after the object.
  for (const std::string& bad : {
           std::string(R"({"sourceid":"0123abcd-0000-4000-8000-00000000000a","name":"n","hash":"h","kind":"pdf","size":2,"index":0,"data":""})"),
           std::string(R"({"sourceId":"0123abcd-0000-4000-8000-00000000000a","name":null,"hash":"h","kind":"pdf","size":2,"index":0,"data":""})"),
           std::string(R"({"sourceId":"0123abcd-0000-4000-8000-00000000000a","name":"n","hash":"h","kind":"pdf","size":262144.0,"index":0,"data":""})"),
           std::string(R"({"sourceId":"0123abcd-0000-4000-8000-00000000000a","name":"n","hash":"h","kind":"pdf","size":2,"index":-1,"data":""})"),
           std::string(R"(["0123abcd-0000-4000-8000-00000000000a","n","h","pdf",2,0])"),
           ok + " x",
       }) {
    EXPECT_FALSE(qv::json::from_json<GeoSource>(bad)) << bad;
  }
  // Both `name` and `data` are missing; the message has to mention `name`, which comes first in
  // the written order.
  auto missing = qv::json::from_json<GeoSource>(
      R"({"sourceId":"0123abcd-0000-4000-8000-00000000000a","hash":"h","kind":"pdf","size":2,"index":0})");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("name"), std::string::npos) << missing.error().message;
}

// Shared by the source list, the evidence and the chunks, so that the references between them
// match.
const char* const kSource = "11111111-1111-4111-8111-111111111111";
// Parentheses matter here: with braces the two arguments would be read as a list of two characters
// instead of 64 times `a`.
const std::string kHash(64, 'a');

// An object with the members a plan needs and nothing optional. `y` and `y2` sit exactly on the
// limits of -100000 and 100000, so the valid plan also shows that both ends are allowed.
// `pkMetres` is left out because an object may do without it.
json plan_object(const char* id, const char* kind, const char* decision = "pending") {
  return {{"id", id},   {"kind", kind}, {"decision", decision}, {"label", ""},        {"warnings", json::array()},
          {"axis", ""}, {"pk", ""},     {"hidden", false},      {"x", 0},             {"y", -100000},
          {"x2", 1.5},  {"y2", 100000}, {"dx", 0},              {"dy", 0},            {"evidence", json::array()}};
}

// A shared plan that replicates: one source, a track with its kilometre point, a signal on it.
json shared_plan() {
  json track = plan_object("t", "track", "accepted");
  track["pk"] = "PK 12+345";
  // Has to equal what the text in `pk` parses to: 12 km and 345 m make 12345.
  track["pkMetres"] = 12345;
  // An array with one evidence object in it. Its `sourceId` must appear among the sources of the
  // plan.
  track["evidence"] = json::array({{{"sourceId", kSource}, {"page", 1}}});
  json signal = plan_object("s", "signal");
  // Points to the track by its id, which is why changing the kind of the first object can make the
  // signal invalid.
  signal["trackId"] = "t";
  return {{"schema", 1},          {"id", "22222222-2222-4222-8222-222222222222"},
          {"projectId", "33333333-3333-4333-8333-333333333333"},
          {"name", "Situation nord"}, {"shared", true}, {"archived", false}, {"revision", 0},
          {"layers", json::array()},  {"locked", json::array()}, {"warnings", json::array()},
          {"coverage", json::array()}, {"centre", ""}, {"objects", json::array({track, signal})},
          {"sources", json::array({{{"id", kSource}, {"name", "Plan.pdf"}, {"kind", "pdf"}, {"size", 10},
                                    {"hash", kHash}}})}};
}

TEST(GeoPlanReplication, OnlyWellFormedSharedPlansReplicate) {
  struct Case {
    const char* name;
    std::function<void(json&)> change;
    bool valid;
  };
  // Index 0 is the track and index 1 the signal. Rows that turn the track into a connection also
  // set it back to pending, because an accepted connection without ports is refused for that
  // alone. A null `pkMetres` lifts the match with `pk`, so even `x` passes. One million kilometres
  // and 1e9 metres do agree, so that row fails on the range. The size 104857601 is 100 MiB plus
  // one byte.
  const Case cases[] = {
      {"as built", [](json&) {}, true},
      {"private", [](json& p) { p["shared"] = false; }, false},
      {"schema 1.0", [](json& p) { p["schema"] = 1.0; }, false},
      {"plan id not a UUID", [](json& p) { p["id"] = "p1"; }, false},
      {"blank name", [](json& p) { p["name"] = " \t"; }, false},
      {"no coverage", [](json& p) { p.erase("coverage"); }, false},
      {"tombstone", [](json& p) { p["deleted"] = true; p["archived"] = true; p["deletedAt"] = "t"; p["deletedBy"] = "u"; }, true},
      {"tombstone not archived", [](json& p) { p["deleted"] = true; p["deletedAt"] = "t"; p["deletedBy"] = "u"; }, false},
      {"tombstone without author", [](json& p) { p["deleted"] = true; p["archived"] = true; p["deletedAt"] = "t"; }, false},
      {"deleted as a number", [](json& p) { p["deleted"] = 0; }, false},
      {"upper-case source hash", [](json& p) { p["sources"][0]["hash"] = std::string(64, 'A'); }, true},
      {"source of 0 bytes", [](json& p) { p["sources"][0]["size"] = 0; }, false},
      {"source over 100 MiB", [](json& p) { p["sources"][0]["size"] = 104'857'601; }, false},
      {"markdown source", [](json& p) { p["sources"][0]["kind"] = "md"; }, false},
      {"evidence of an unlisted source", [](json& p) { p["sources"] = json::array(); }, false},
      {"pkMetres null", [](json& p) { p["objects"][0]["pkMetres"] = nullptr; p["objects"][0]["pk"] = "x"; }, true},
      {"pk that does not match", [](json& p) { p["objects"][0]["pk"] = "12+34"; }, false},
      {"pk of 1e9 metres", [](json& p) { p["objects"][0]["pk"] = "1000000"; p["objects"][0]["pkMetres"] = 1'000'000'000; }, false},
      {"object without axis", [](json& p) { p["objects"][1].erase("axis"); }, false},
      {"warning not a text", [](json& p) { p["objects"][1]["warnings"] = json::array({1}); }, false},
      {"coordinate out of range", [](json& p) { p["objects"][1]["dx"] = 100000.5; }, false},
      {"duplicate object id", [](json& p) { p["objects"][1]["id"] = "t"; }, false},
      {"track id as a number", [](json& p) { p["objects"][1]["trackId"] = 7; }, true},
      {"signal on a connection", [](json& p) { p["objects"][0]["kind"] = "connection"; p["objects"][0]["decision"] = "pending"; }, false},
      {"epi- signal on a connection", [](json& p) {
         // A signal whose shape starts with `epi-` may stand on a connection; the row before,
         // without a shape, is refused.
         p["objects"][0]["kind"] = "connection"; p["objects"][0]["decision"] = "pending"; p["objects"][1]["shape"] = "epi-x"; }, true},
      {"accepted connection without ports", [](json& p) { p["objects"][0]["kind"] = "connection"; }, false},
  };
  for (const Case& c : cases) {
    // Built again for each row, because the change works on the plan in place.
    json plan = shared_plan();
    c.change(plan);
    EXPECT_EQ(validate_geo_plan(plan), c.valid) << c.name;
  }
  json many = shared_plan();
  many["objects"] = json::array();
  // Each object gets its own id, since a repeated id would be refused before the count could be
  // tested.
  for (int i = 0; i < 10'000; ++i) many["objects"].push_back(plan_object(std::to_string(i).c_str(), "zone"));
  EXPECT_TRUE(validate_geo_plan(many));
  // The id `x` is new as well, which leaves the 10,001st object as the only fault.
  many["objects"].push_back(plan_object("x", "zone"));
  EXPECT_FALSE(validate_geo_plan(many));
}

// `length` is the number of bytes really carried and is independent of `size` and `index`, so a
// row can build a chunk that contradicts its own header.
GeoSource chunk_of(std::uint64_t size, std::uint64_t index, std::size_t length) {
  GeoSource c;
  c.source_id = *qv::json::Uuid::parse(kSource);
  c.name = "Plan.pdf";
  c.hash = kHash;
  c.kind = "pdf";
  c.size = size;
  c.index = index;
  c.data = qv::base64_encode(std::vector<std::uint8_t>(length, 7));
  return c;
}

TEST(GeoSourceChunks, ChunkRule) {
  struct Case {
    const char* name;
    GeoSource chunk;
    bool valid;
  };
  // Takes the chunk by value, so the rows that start from `full` do not alter it for one another.
  auto with = [](GeoSource c, const std::function<void(GeoSource&)>& f) {
    f(c);
    return c;
  };
  const GeoSource full = chunk_of(262'144, 0, 262'144);
  // A chunk carries up to 262,144 bytes and the last one the rest. A file of 262,145 bytes
  // therefore has index 0 full and index 1 with a single byte; two bytes there are refused. When
  // the size is a whole multiple no empty chunk follows. Two rules differ from those for the
  // sources of a plan: an upper-case hash is refused here and `md` is accepted. One byte of value
  // 7 encodes to `Bw==`, and the form without padding does not pass.
  const Case cases[] = {
      {"one whole chunk", full, true},
      {"index 1 of a single-chunk file", chunk_of(262'144, 1, 0), false},
      {"last byte of a 262,145-byte file", chunk_of(262'145, 1, 1), true},
      {"wrong length", chunk_of(262'145, 1, 2), false},
      {"empty file", chunk_of(0, 0, 0), false},
      {"over 100 MiB", chunk_of(104'857'601, 0, 262'144), false},
      {"upper-case hash", with(full, [](GeoSource& c) { c.hash = std::string(64, 'A'); }), false},
      {"name with a slash", with(full, [](GeoSource& c) { c.name = "a/b.pdf"; }), false},
      {"name with a NUL", with(full, [](GeoSource& c) { c.name = std::string("a\0b", 3); }), false},
      {"name of 256 bytes", with(full, [](GeoSource& c) { c.name = std::string(256, 'n'); }), false},
      {"markdown", with(full, [](GeoSource& c) { c.kind = "md"; }), true},
      {"gif", with(full, [](GeoSource& c) { c.kind = "gif"; }), false},
      {"unpadded Base64", with(chunk_of(1, 0, 1), [](GeoSource& c) { c.data = "Bw"; }), false},
  };
  // Base64 turns each started group of three bytes into four characters: 262,144 bytes make 87,382
  // groups, hence 349,528 characters.
  EXPECT_EQ(full.data.size(), 349'528u);
  for (const Case& c : cases) EXPECT_EQ(validate_geo_source_chunk(c.chunk), c.valid) << c.name;
}

TEST(GeoSourceChunks, EntityIdIsTheDigestOfSourceAndIndex) {
  // The braces are only a way of writing the identifier and belong to no part of its value.
  const auto source = *qv::json::Uuid::parse("{11111111-1111-4111-8111-111111111111}");
  // A fixed expected value, so that a change in how the id is derived is noticed; the same chunk
  // would otherwise get a different id from then on.
  EXPECT_EQ(qv::protocol::geo::geo_source_chunk_entity_id(source, 2), "2e0b6b06-e4cf-94b0-addb-9b517db9878f");
  // The index takes part in the digest, so two chunks of one source do not share an id.
  EXPECT_NE(qv::protocol::geo::geo_source_chunk_entity_id(source, 1),
            qv::protocol::geo::geo_source_chunk_entity_id(source, 2));
}

}  // namespace

}  // namespace unit_protocol_geo_records
