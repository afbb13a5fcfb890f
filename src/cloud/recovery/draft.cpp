/*
 * Converts form drafts to and from JSON and computes a digest of their contents.
 */
#include "cloud/recovery/draft.hpp"

#include "cloud/errors.hpp"
#include "domain/encoding.hpp"
#include "domain/json/json.hpp"

namespace qv::cloud {

Result<Draft> read_draft(std::span<const std::uint8_t> content) {
  auto draft = json::from_bytes<Draft>(content);
  if (!draft) return fail(cloud_error_from_json(draft.error()));
  return std::move(*draft);
}

std::string write_draft(const Draft& d) { return json::to_json(d); }

std::string inputs_json(const std::map<std::string, std::string>& inputs) { return json::to_json(inputs); }

std::string draft_digest(const std::optional<std::string>& sheet_id, std::optional<std::int64_t> revision,
                         const std::map<std::string, std::string>& inputs) {
  // Built by hand as a three-item array, with absent values as null: no sheet, revision 3 and one
  // input give [null,3,{"a":"1"}]. The map's sorted names make equal inputs hash alike.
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
