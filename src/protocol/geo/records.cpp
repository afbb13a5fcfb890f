/*
 * Validates plan documents and the chunks that carry their source files, rebuilds a file from its
 * chunks, and reads kilometre points. A plan is checked from its head fields down to its objects,
 * in two passes: the first proves ids and field kinds, the second follows links between objects
 * and to sources, relying on what the first proved. Assembly validates each chunk before joining
 * its bytes and finally compares the digest of the whole. `parse_pk` also serves the plan check,
 * where an object's text and its metres must agree.
 */
#include "protocol/geo/records.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "domain/encoding.hpp"
#include "domain/text.hpp"

namespace qv::protocol::geo {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Accepts ASCII digits only: empty text, signs and spaces give no value. Leading zeros are
// accepted, which `parse_pk` needs for a part such as "045".
std::optional<std::uint64_t> digits_value(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since unsigned overflow would wrap silently. With v =
    // 1844674407370955161, the digit 5 just reaches the maximum, while 6 lowers the bound to
    // 1844674407370955160 and is refused.
    if (v > (kMax - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

using Value = nlohmann::json;

// The pointer refers into the document and lasts only while that is unchanged. A key holding JSON
// null gives a non-null pointer, so callers test absence and null separately.
const Value* member(const Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool is_text(const Value* v) { return v && v->is_string(); }
// Requires `is_text(v)` first: a null pointer would be dereferenced and another JSON kind makes
// `get_ref` throw. The view borrows the document's string.
std::string_view text_of(const Value* v) { return v->get_ref<const std::string&>(); }
bool is_bool(const Value* v) { return v && v->is_boolean(); }
bool is_array(const Value* v) { return v && v->is_array(); }
bool is_uuid(const Value* v) { return is_text(v) && qv::json::Uuid::parse(text_of(v)).has_value(); }

template <std::size_t N>
bool one_of(const Value* v, const std::array<std::string_view, N>& words) {
  return is_text(v) && std::find(words.begin(), words.end(), text_of(v)) != words.end();
}

// A JSON integer from 0 up.
std::optional<std::uint64_t> unsigned_value(const Value* v) {
  if (!v || !v->is_number_integer()) return std::nullopt;
  // An integer may be stored signed even when it is not negative, for instance when a program
  // built the value, so both forms are read and only negatives are refused.
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  const auto i = v->get<std::int64_t>();
  return i < 0 ? std::nullopt : std::optional<std::uint64_t>(static_cast<std::uint64_t>(i));
}

bool coordinate_ok(const Value* v) {
  if (!v || !v->is_number()) return false;
  const double d = v->get<double>();
  // Bounds both directions at 100000 inclusive; integers and decimals are both accepted.
  return std::isfinite(d) && std::fabs(d) <= 100'000.0;
}

bool pk_matches_metres(const Value& object, std::uint64_t metres) {
  if (metres > 999'999'999) return false;
  const Value* pk = member(object, "pk");
  // A missing or non-text `pk` becomes empty text, which `parse_pk` refuses, so metres cannot
  // stand without a readable point.
  const auto parsed = parse_pk(is_text(pk) ? text_of(pk) : std::string_view());
  return parsed && *parsed == metres;
}

bool is_hex_digest(std::string_view s, bool lower_only) {
  if (s.size() != 64) return false;
  return std::all_of(s.begin(), s.end(), [&](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (!lower_only && c >= 'A' && c <= 'F');
  });
}

bool source_descriptor_ok(const Value& source) {
  const Value* name = member(source, "name");
  if (!is_text(name) || text_of(name).size() > 255) return false;
  static constexpr std::array<std::string_view, 5> kKinds{"pdf", "png", "jpg", "jpeg", "xlsx"};
  if (!one_of(member(source, "kind"), kKinds)) return false;
  const auto size = unsigned_value(member(source, "size"));
  if (!size || *size < 1 || *size > kMaxReplicatedSourceBytes) return false;
  if (!is_uuid(member(source, "id"))) return false;
  const Value* hash = member(source, "hash");
  return is_text(hash) && is_hex_digest(text_of(hash), false);
}

}  // namespace

// True for joints and for shapes that may sit on a connection. `validate_geo_plan` uses it to
// widen the allowed targets of `trackId`; objects without these members simply give false.
bool attaches_to_connection(const Value& object) {
  if (const Value* kind = member(object, "kind"); is_text(kind) && text_of(kind) == "joint") return true;
  const Value* shape = member(object, "shape");
  if (!is_text(shape)) return false;
  return text_of(shape).starts_with("epi-") || one_of(shape, kConnectionShapes);
}

bool validate_geo_plan(const Value& doc) {
  if (!doc.is_object()) return false;
  if (const Value* deleted = member(doc, "deleted")) {
    if (!deleted->is_boolean()) return false;
    // A deletion must also be archived and say when and by whom. It does not end the validation: a
    // deleted plan still has to pass every check below.
    if (deleted->get<bool>()) {
      const Value* archived = member(doc, "archived");
      if (!is_bool(archived) || !archived->get<bool>()) return false;
      for (std::string_view key : {"deletedAt", "deletedBy"}) {
        const Value* v = member(doc, key);
        if (!is_text(v) || !text::is_non_blank(text_of(v))) return false;
      }
    }
  }
  const Value* schema = member(doc, "schema");
  // The integer test is needed because nlohmann compares 1.0 equal to 1.
  if (!schema || !schema->is_number_integer() || *schema != 1) return false;
  const Value* shared = member(doc, "shared");
  if (!is_bool(shared) || !shared->get<bool>()) return false;
  const Value* name = member(doc, "name");
  if (!is_text(name) || text_of(name).size() > 200 || !text::is_non_blank(text_of(name))) return false;
  if (!is_uuid(member(doc, "id")) || !is_uuid(member(doc, "projectId"))) return false;
  for (std::string_view key : {"layers", "locked", "warnings", "coverage"}) {
    if (!is_array(member(doc, key))) return false;
  }
  if (!is_text(member(doc, "centre")) || !is_bool(member(doc, "archived"))) return false;
  if (!unsigned_value(member(doc, "revision"))) return false;
  const Value* objects = member(doc, "objects");
  const Value* sources = member(doc, "sources");
  if (!is_array(objects) || objects->size() > 10'000) return false;
  if (!is_array(sources) || sources->size() > kMaxPlanSources) return false;

  // The views point into `doc`, which stays constant for the whole call, so no id is copied.
  std::unordered_set<std::string_view> ids;
  std::vector<const Value*> by_order;
  // First pass: each object is checked alone and its id collected. Links wait for the second pass
  // because an object may name one that comes later in the list.
  for (const Value& object : *objects) {
    const Value* id = member(object, "id");
    if (!is_text(id) || text_of(id).empty() || text_of(id).size() > 100) return false;
    // `insert` reports false for an id already present, so a duplicate refuses the whole plan.
    if (!ids.insert(text_of(id)).second) return false;
    if (!one_of(member(object, "kind"), kObjectKinds) || !one_of(member(object, "decision"), kDecisions)) return false;
    const Value* label = member(object, "label");
    if (!is_text(label) || text_of(label).size() > 300) return false;
    const Value* warnings = member(object, "warnings");
    if (!is_array(warnings)) return false;
    for (const Value& w : *warnings) {
      if (!w.is_string()) return false;
    }
    if (!is_text(member(object, "axis")) || !is_text(member(object, "pk")) || !is_bool(member(object, "hidden"))) {
      return false;
    }
    for (std::string_view key : {"x", "y", "x2", "y2", "dx", "dy"}) {
      if (!coordinate_ok(member(object, key))) return false;
    }
    // Absent or null metres are accepted. Otherwise they must equal the text: "12+345" goes with
    // 12345 and with no other number.
    if (const Value* metres = member(object, "pkMetres"); metres && !metres->is_null()) {
      const auto m = unsigned_value(metres);
      if (!m || !pk_matches_metres(object, *m)) return false;
    }
  }
  // Reads ids without testing them, which holds only after the first pass has proved each one to
  // be text.
  auto object_named = [&](std::string_view id) -> const Value* {
    for (const Value& object : *objects) {
      if (text_of(member(object, "id")) == id) return &object;
    }
    return nullptr;
  };
  for (const Value& object : *objects) {
    for (std::string_view key : {"trackId", "from", "to"}) {
      const Value* link = member(object, key);
      if (is_text(link) && !ids.contains(text_of(link))) return false;
    }
    if (const Value* track = member(object, "trackId"); is_text(track)) {
      // Cannot be null here: the loop above has already found this id in `ids`, which was filled
      // from the same objects. Moving this block before that loop would allow a null dereference.
      const Value* target = object_named(text_of(track));
      const Value* target_kind = member(*target, "kind");
      // A track is a valid target for any object; a connection only for those
      // `attaches_to_connection` accepts.
      const bool ok = text_of(target_kind) == "track" ||
                      (attaches_to_connection(object) && text_of(target_kind) == "connection");
      if (!ok) return false;
    }
    // Only an accepted connection needs both ends, so one with another decision may leave them
    // null or absent.
    if (text_of(member(object, "kind")) == "connection" && text_of(member(object, "decision")) == "accepted") {
      const Value* from = member(object, "from");
      const Value* to = member(object, "to");
      if (!from || from->is_null() || !to || to->is_null()) return false;
    }
    const Value* evidence = member(object, "evidence");
    if (!is_array(evidence)) return false;
    for (const Value& entry : *evidence) {
      const Value* source = member(entry, "sourceId");
      // Compares JSON values, not texts, because the source descriptors are checked only at the
      // end. An empty evidence list passes, but an entry without `sourceId` does not.
      const bool listed = source && std::any_of(sources->begin(), sources->end(), [&](const Value& s) {
                            const Value* sid = member(s, "id");
                            return sid && *sid == *source;
                          });
      if (!listed) return false;
    }
  }
  return std::all_of(sources->begin(), sources->end(), source_descriptor_ok);
}

bool validate_geo_source_chunk(const GeoSource& chunk) {
  constexpr std::uint64_t kChunk = kGeoSourceChunkBytes;
  if (chunk.size < 1 || chunk.size > kMaxReplicatedSourceBytes) return false;
  // The division rounds up to the number of chunks: a size of two full chunks plus one byte gives
  // 3, so indexes 0 to 2 pass. The size limits above keep the addition from overflowing and the
  // count at 1 or more.
  if (chunk.index >= (chunk.size + kChunk - 1) / kChunk) return false;
  // The length 3 is essential here, as the set begins with NUL and a bare literal would give an
  // empty view.
  if (chunk.name.size() > 255 || chunk.name.find_first_of(std::string_view("\0/\\", 3)) != std::string::npos) {
    return false;
  }
  static constexpr std::array<std::string_view, 6> kKinds{"md", "pdf", "png", "jpg", "xlsx", "jpeg"};
  if (std::find(kKinds.begin(), kKinds.end(), chunk.kind) == kKinds.end()) return false;
  if (!is_hex_digest(chunk.hash, true)) return false;
  // Bounds the encoded text before any decoding work is done.
  if (chunk.data.size() > kMaxChunkDataChars) return false;
  const auto decoded = base64_decoded_size(chunk.data);
  if (!decoded || !base64_decode(chunk.data)) return false;
  // Every chunk but the last must be full. For two full chunks plus one byte, indexes 0 and 1 need
  // `kChunk` bytes and index 2 needs 1. The subtraction cannot wrap because the index was bounded
  // above.
  return *decoded == std::min(chunk.size - chunk.index * kChunk, kChunk);
}

std::string geo_source_chunk_entity_id(const qv::json::Uuid& source_id, std::uint64_t index) {
  // The id depends only on the source and the index, so the same chunk gets the same id wherever
  // it is computed. Changing the hashed text would change the id of every chunk.
  const std::string digest = sha256_hex("geo:" + source_id.to_string() + ":" + std::to_string(index));
  // 32 hexadecimal digits are the first 16 bytes.
  return digest.substr(0, 8) + "-" + digest.substr(8, 4) + "-" + digest.substr(12, 4) + "-" + digest.substr(16, 4) +
         "-" + digest.substr(20, 12);
}

std::optional<AssembledSource> assemble_geo_source_chunks(std::span<const GeoSource> chunks) {
  if (chunks.empty()) return std::nullopt;
  const GeoSource& first = chunks.front();
  // The first chunk is not validated yet; a size of 0 gives a count of 0, which the non-empty list
  // cannot match.
  const std::uint64_t count = (first.size + kGeoSourceChunkBytes - 1) / kGeoSourceChunkBytes;
  if (chunks.size() != count) return std::nullopt;
  AssembledSource out;
  for (std::uint64_t index = 0; index < count; ++index) {
    const GeoSource& chunk = chunks[index];
    // Chunks must arrive sorted by index. Since the count is exact and each index must equal its
    // position, gaps, duplicates and disorder are all refused, as is a chunk whose description
    // differs from the first.
    if (!validate_geo_source_chunk(chunk) || chunk.index != index || chunk.source_id != first.source_id ||
        chunk.hash != first.hash || chunk.size != first.size || chunk.kind != first.kind || chunk.name != first.name)
      return std::nullopt;
    auto bytes = base64_decode(chunk.data);
    if (!bytes) return std::nullopt;
    out.bytes.insert(out.bytes.end(), bytes->begin(), bytes->end());
  }
  out.sha256 = sha256_hex(std::span<const std::uint8_t>(out.bytes));
  // Each chunk only repeats the digest claimed for the file; this comparison proves that the
  // joined bytes match it.
  if (out.sha256 != first.hash) return std::nullopt;
  return out;
}

std::optional<std::uint64_t> parse_pk(std::string_view text) {
  // Trims again after the prefix and the suffix, so "PK 12+345 km" is read like "12+345".
  std::string_view t = text::trim_white_space(text);
  while (t.starts_with("PK")) t.remove_prefix(2);
  t = text::trim_white_space(t);
  while (t.ends_with("km")) t.remove_suffix(2);
  t = text::trim_white_space(t);

  const std::size_t sep = t.find_first_of("+,.");
  // Without a separator `sep` is `npos` and the whole text is kilometres: "7" gives 7000. Text
  // starting with a separator fails, since its kilometre part is empty.
  const auto km = digits_value(t.substr(0, sep));
  if (!km) return std::nullopt;
  std::uint64_t metres = 0;
  if (sep != std::string_view::npos) {
    const std::string_view rest = t.substr(sep + 1);
    if (rest.find_first_of("+,.") != std::string_view::npos) return std::nullopt;
    // "+" counts metres (three digits); "," and "." are a decimal separator of kilometres.
    if (rest.empty() || rest.size() > 3 || (t.find('+') != std::string_view::npos && rest.size() != 3)) {
      return std::nullopt;
    }
    const auto value = digits_value(rest);
    if (!value) return std::nullopt;
    // Scales decimals to metres: "12,5" gives 12 * 1000 + 5 * 100 = 12500, and "12.05" gives 12000
    // + 5 * 10 = 12050. After "+" there are always three digits, so "12+045" gives 12045.
    metres = *value * (rest.size() == 1 ? 100 : rest.size() == 2 ? 10 : 1);
  }
  // Refuses a kilometre count whose product and sum would exceed 64 bits, before computing them.
  if (*km > (kMax - metres) / 1000) return std::nullopt;
  return *km * 1000 + metres;
}

}  // namespace qv::protocol::geo
