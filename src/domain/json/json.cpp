#include "domain/json/json.hpp"

namespace qv::json {

ReadResult<nlohmann::json> parse(std::string_view text) {
  TextSource s(text);
  nlohmann::json v;
  if (s.read_any(v) && s.finish()) return v;
  return std::unexpected(s.error());
}

ReadResult<Content> buffer_text(std::string_view text) {
  TextSource s(text);
  Content c;
  if (s.buffer(c) && s.finish()) return c;
  return std::unexpected(s.error());
}

ReadResult<Content> buffer_value(const nlohmann::json& value) {
  ValueSource<false> s(value);
  Content c;
  if (s.buffer(c)) return c;
  return std::unexpected(s.error());
}

}  // namespace qv::json
