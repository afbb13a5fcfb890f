#include "app/documentary_rights.hpp"

#include "domain/json/json.hpp"

namespace qv {
namespace {

// The record as read; kept apart from DocumentaryRights so that the session header stays light.
struct RightsRecord {
  bool procedures = false;
  bool ns1 = false;
  bool references = false;
  bool knowledge = false;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("DocumentaryRights", field("procedures", &RightsRecord::procedures),
                  field("ns1", &RightsRecord::ns1), field("references", &RightsRecord::references),
                  field("knowledge", &RightsRecord::knowledge));
  }
};

}  // namespace

std::expected<DocumentaryRights, std::string> documentary_rights_from_value(nlohmann::json&& value) {
  auto r = qv::json::from_value<RightsRecord>(std::move(value));
  if (!r) return std::unexpected(r.error().text());
  return DocumentaryRights{
      .procedures = r->procedures, .ns1 = r->ns1, .references = r->references, .knowledge = r->knowledge};
}

}  // namespace qv
