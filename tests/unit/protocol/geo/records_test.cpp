// Kilometre points and the replicated geo records.

#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "domain/json/json.hpp"
#include "protocol/geo/records.hpp"

namespace {

using qv::protocol::geo::GeoPlan;
using qv::protocol::geo::GeoSource;
using qv::protocol::geo::parse_pk;

struct PkCase {
  const char* text;
  std::optional<std::uint64_t> metres;
};

TEST(ParsePk, GrammarAndOverflow) {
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
  };
  for (const auto& c : cases) EXPECT_EQ(parse_pk(c.text), c.metres) << c.text;
}

TEST(GeoRecords, PlanReadsAnyDocumentAndWritesItsKeysInOrder) {
  EXPECT_TRUE(qv::json::from_json<GeoPlan>(R"({"document":{}})"));
  EXPECT_TRUE(qv::json::from_json<GeoPlan>(R"({"document":null})"));
  EXPECT_TRUE(qv::json::from_json<GeoPlan>(R"([{}])"));
  for (const char* bad : {R"({})", R"({"document":{},"x":1})", R"({"document":{},"document":{}})", "[]",
                          "[{},{}]", "null"}) {
    EXPECT_FALSE(qv::json::from_json<GeoPlan>(bad)) << bad;
  }
  auto plan = qv::json::from_json<GeoPlan>(R"({"document":{"z":1,"a":{"y":2,"b":3}}})");
  ASSERT_TRUE(plan);
  EXPECT_EQ(qv::json::to_json(*plan), R"({"document":{"a":{"b":3,"y":2},"z":1}})");
}

TEST(GeoRecords, SourceChunkIsStrictAndWritesTheCanonicalUuid) {
  const std::string ok =
      R"({"data":"AAE=","index":0,"size":2,"kind":"pdf","hash":"h","name":"n","sourceId":"{0123ABCD-0000-4000-8000-00000000000A}"})";
  auto chunk = qv::json::from_json<GeoSource>(ok);
  ASSERT_TRUE(chunk) << chunk.error().message;
  EXPECT_EQ(qv::json::to_json(*chunk),
            R"({"sourceId":"0123abcd-0000-4000-8000-00000000000a","name":"n","hash":"h","kind":"pdf","size":2,)"
            R"("index":0,"data":"AAE="})");
  EXPECT_TRUE(qv::json::from_json<GeoSource>(ok + " \n"));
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
  auto missing = qv::json::from_json<GeoSource>(
      R"({"sourceId":"0123abcd-0000-4000-8000-00000000000a","hash":"h","kind":"pdf","size":2,"index":0})");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("name"), std::string::npos) << missing.error().message;
}

}  // namespace
