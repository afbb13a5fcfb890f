#include "identity_protocol/permit.hpp"

#include "domain/encoding.hpp"
#include "domain/json/json.hpp"
#include "identity_protocol/jwt.hpp"

namespace qv::identity_protocol {
namespace {

LibraryRights rights_of(const nlohmann::json& v) {
  LibraryRights r;
  if (v.is_array()) {
    if (v.size() != 4) return {};
    for (const auto& e : v)
      if (!e.is_boolean()) return {};
    return LibraryRights{v[0].get<bool>(), v[1].get<bool>(), v[2].get<bool>(), v[3].get<bool>()};
  }
  if (!v.is_object()) return {};
  auto flag = [&](const char* key, bool& out) {
    auto it = v.find(key);
    if (it == v.end() || it->is_null()) return true;
    if (!it->is_boolean()) return false;
    out = it->get<bool>();
    return true;
  };
  if (!flag("procedures", r.procedures) || !flag("ns1", r.ns1) || !flag("references", r.references) ||
      !flag("knowledge", r.knowledge)) {
    return {};
  }
  return r;
}

}  // namespace

std::expected<PermitContent, std::string> verify_permit(std::string_view payload, std::string_view signature,
                                                        std::string_view permit_key) {
  auto key = base64_decode(permit_key);
  if (!key || key->size() != 32) return std::unexpected(std::string(kPermitNoKey));
  auto bytes = base64_decode(payload);
  auto sig = base64_decode(signature);
  if (!bytes || !sig) return std::unexpected(std::string(kPermitBadEncoding));
  const std::string_view content(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (!ed25519_verify(*key, content, *sig)) return std::unexpected(std::string(kPermitSignatureRefused));
  auto v = json::parse(content);
  if (!v || !v->is_object()) return std::unexpected(std::string(kPermitUnreadable));
  PermitContent p;
  auto text = [&](const char* k, std::string& out) {
    auto it = v->find(k);
    if (it == v->end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  auto integer = [&](const char* k, std::int64_t& out) {
    auto it = v->find(k);
    if (it == v->end() || !it->is_number_integer()) return false;
    out = it->get<std::int64_t>();
    return true;
  };
  if (!text("accountId", p.account_id) || !text("organizationId", p.organization_id) ||
      !text("deviceId", p.device_id) || !integer("revision", p.revision) || !integer("issuedAt", p.issued_at) ||
      !integer("expiresAt", p.expires_at)) {
    return std::unexpected(std::string(kPermitMemberMissing));
  }
  if (auto it = v->find("libraryRights"); it != v->end()) p.library_rights = rights_of(*it);
  return p;
}

LibraryRights read_library_rights(const std::string& json_text) {
  auto v = json::parse(json_text);
  if (!v) return {};
  return rights_of(*v);
}

}  // namespace qv::identity_protocol
