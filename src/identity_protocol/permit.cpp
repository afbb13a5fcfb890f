/*
 * Opens a signed permit in an order that matters: the signature is checked over the decoded
 * payload bytes, and only bytes that pass are parsed as JSON and copied into the result. Each kind
 * of failure returns its own fixed text.
 */
#include "identity_protocol/permit.hpp"

#include "domain/encoding.hpp"
#include "domain/json/json.hpp"
#include "identity_protocol/jwt.hpp"

namespace qv::identity_protocol {

std::expected<PermitContent, std::string> verify_permit(std::string_view payload, std::string_view signature,
                                                        std::string_view permit_key) {
  auto key = base64_decode(permit_key);
  if (!key || key->size() != 32) return std::unexpected(std::string(kPermitNoKey));
  auto bytes = base64_decode(payload);
  auto sig = base64_decode(signature);
  if (!bytes || !sig) return std::unexpected(std::string(kPermitBadEncoding));
  // A view into bytes, so what is verified and what is parsed are the same bytes.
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
  // Accepts 5 but not 5.0 or "5".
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
  // Taken whatever its JSON type, whereas one of the six members above that is absent or of the
  // wrong type refuses the permit.
  if (auto it = v->find("libraryRights"); it != v->end()) p.library_rights = std::move(*it);
  return p;
}

}  // namespace qv::identity_protocol
