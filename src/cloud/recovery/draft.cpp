#include "cloud/recovery/draft.hpp"

#include "cloud/errors.hpp"
#include "domain/encoding.hpp"
#include "domain/json/json.hpp"

namespace qv::cloud {
namespace {

struct WireDraft {
  std::string id;
  std::string project_id;
  std::optional<std::string> kind;
  std::optional<std::string> sheet_id;
  std::optional<std::int64_t> revision;
  std::uint64_t sequence = 0;
  std::map<std::string, std::string> inputs;
  std::string recorded_at;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Draft", field("id", &WireDraft::id), field("projectId", &WireDraft::project_id),
                  field("kind", &WireDraft::kind, kDefault), field("sheetId", &WireDraft::sheet_id, kDefault),
                  field("revision", &WireDraft::revision, kDefault), field("sequence", &WireDraft::sequence),
                  field("inputs", &WireDraft::inputs), field("recordedAt", &WireDraft::recorded_at));
  }
};

}  // namespace

Result<Draft> read_draft(std::span<const std::uint8_t> content) {
  auto wire = json::from_bytes<WireDraft>(content);
  if (!wire) return fail(cloud_error_from_json(wire.error()));
  return Draft{std::move(wire->id),       std::move(wire->project_id), std::move(wire->kind),
               std::move(wire->sheet_id), wire->revision,              wire->sequence,
               std::move(wire->inputs),   std::move(wire->recorded_at)};
}

std::string write_draft(const Draft& d) {
  WireDraft w{d.id, d.project_id, d.kind, d.sheet_id, d.revision, d.sequence, d.inputs, d.recorded_at};
  return json::to_json(w);
}

std::string inputs_json(const std::map<std::string, std::string>& inputs) { return json::to_json(inputs); }

std::string draft_digest(const std::optional<std::string>& sheet_id, std::optional<std::int64_t> revision,
                         const std::map<std::string, std::string>& inputs) {
  std::string text = "[";
  json::append_json(text, sheet_id);
  text += ',';
  json::append_json(text, revision);
  text += ',';
  json::append_json(text, inputs);
  text += ']';
  return sha256_hex(text);
}

}  // namespace qv::cloud
