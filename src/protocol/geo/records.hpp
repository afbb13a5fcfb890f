#pragma once
// Geo plans and their source files as they replicate: a plan travels as one whole document, a source
// file as chunks of 262,144 bytes in Base64. Also the kilometre-point grammar ("PK 12+345") that plan
// objects are located by.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "domain/json/json.hpp"

namespace qv::protocol::geo {

inline constexpr std::size_t kGeoSourceChunkBytes = 262'144;

struct GeoPlan {
  nlohmann::json document;
  bool operator==(const GeoPlan&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("GeoPlan", field("document", &GeoPlan::document));
  }
};

struct GeoSource {
  json::Uuid source_id;
  std::string name;
  std::string hash;
  std::string kind;
  std::uint64_t size = 0;
  std::uint64_t index = 0;
  std::string data;
  bool operator==(const GeoSource&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("GeoSource", field("sourceId", &GeoSource::source_id), field("name", &GeoSource::name),
                  field("hash", &GeoSource::hash), field("kind", &GeoSource::kind), field("size", &GeoSource::size),
                  field("index", &GeoSource::index), field("data", &GeoSource::data));
  }
};

// A kilometre point as whole metres: "PK 12+345", "12,5" (kilometres with up to three decimals),
// "12 km". Absent for any text outside that grammar and on overflow of 64 bits.
std::optional<std::uint64_t> parse_pk(std::string_view text);

}  // namespace qv::protocol::geo
