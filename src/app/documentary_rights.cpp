/*
 * Reads documentary rights from JSON into the session's plain struct, and writes the signed-in
 * user, rights included, back out as JSON text. Both directions spell out the same four key names,
 * so a renamed key has to change in both.
 */
#include "app/documentary_rights.hpp"

#include <nlohmann/json.hpp>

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
  // Consumes the caller's value; a refusal comes back as the reader's own text.
  auto r = qv::json::from_value<RightsRecord>(std::move(value));
  if (!r) return std::unexpected(r.error().text());
  return DocumentaryRights{
      .procedures = r->procedures, .ns1 = r->ns1, .references = r->references, .knowledge = r->knowledge};
}

std::string session_user_json_text(const SessionUser& user) {
  // The ordered type keeps keys as inserted; the plain one would sort `firstName` ahead of `id`.
  nlohmann::ordered_json o;
  o["id"] = user.id;
  o["firstName"] = user.first_name;
  o["lastName"] = user.last_name;
  o["username"] = user.username;
  o["role"] = std::string(role_text(user.role));
  if (const auto& rights = user.library_rights) {
    nlohmann::ordered_json r;
    r["procedures"] = rights->procedures;
    r["ns1"] = rights->ns1;
    r["references"] = rights->references;
    r["knowledge"] = rights->knowledge;
    o["libraryRights"] = std::move(r);
  } else {
    // A user without rights still gets the key, as null.
    o["libraryRights"] = nullptr;
  }
  // Invalid UTF-8 in a name becomes the replacement character, where the default handler would
  // throw.
  return o.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace qv
