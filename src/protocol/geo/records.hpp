#pragma once
// Geo plans and their source files as they replicate: a plan travels as one whole document, a source
// file as chunks of 262,144 bytes in Base64. Also the kilometre-point grammar ("PK 12+345") that plan
// objects are located by.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// The object kinds and decisions of a plan, and the shapes that may attach to a connection as well as
// to a track.
inline constexpr std::array<std::string_view, 9> kObjectKinds{"bsp",    "dcv",    "zone",       "track",     "joint",
                                                              "signal", "centre", "connection", "annotation"};
inline constexpr std::array<std::string_view, 4> kDecisions{"accepted", "rejected", "deferred", "pending"};
inline constexpr std::array<std::string_view, 16> kConnectionShapes{
    "balises-bi",        "balise-fixe",       "balises-uni",         "detecteur-gd",
    "detecteur-dg",      "detecteur-2s",      "balise-faible",       "balises-uni-d",
    "balises-uni-g",     "point-comptage",    "point-info-fixe",     "detecteur-double",
    "balise-commutable", "detecteur-oriente", "pedale-electronique", "point-info-commutable"};

inline constexpr std::uint64_t kMaxReplicatedSourceBytes = 104'857'600;
inline constexpr std::size_t kMaxPlanSources = 100;
inline constexpr std::size_t kMaxChunkDataChars = 349'529;

// Whether a plan object (kind "joint", or a shape "epi-…" or of kConnectionShapes) may be attached to a
// connection.
bool attaches_to_connection(const nlohmann::json& object);

// The check every replicated plan document passes (only shared, well-formed plans replicate).
bool validate_geo_plan(const nlohmann::json& document);
// The check of one chunk of a replicated file: size, index, name, kind, lower-case hash, canonical Base64
// of exactly the chunk's length.
bool validate_geo_source_chunk(const GeoSource& chunk);
// The replication entity of chunk `index` of source `source_id`: the first 16 bytes of the SHA-256 of
// "geo:<source id>:<index>", written as a UUID.
std::string geo_source_chunk_entity_id(const json::Uuid& source_id, std::uint64_t index);

// A whole file joined from its chunks, and the lower-case hexadecimal SHA-256 of its bytes.
struct AssembledSource {
  std::vector<std::uint8_t> bytes;
  std::string sha256;
};
// The file of the chunks of one source given in index order: as many as the first chunk's size needs, each
// valid, at its index, agreeing with the first on source id, hash, size, kind and name, and the joined bytes
// hashing to that hash. None otherwise.
std::optional<AssembledSource> assemble_geo_source_chunks(std::span<const GeoSource> chunks);

// A kilometre point as whole metres: "PK 12+345", "12,5" (kilometres with up to three decimals),
// "12 km". Absent for any text outside that grammar and on overflow of 64 bits.
std::optional<std::uint64_t> parse_pk(std::string_view text);

}  // namespace qv::protocol::geo
