// The native vault over libsecret. Entries carry two attributes, "service" and "account", under one
// schema of ours; the secret is stored as text in the default collection.
#include <libsecret/secret.h>

#include <memory>

#include "platform/vault/vault.hpp"

namespace qv::platform {
namespace {

// The static table gives libsecret the same pointer on each call, and the nullptr row ends its
// attribute list. With SECRET_SCHEMA_NONE the schema name takes part in matching, so a changed
// name would no longer find the entries already stored.
const SecretSchema* schema() {
  static const SecretSchema s = {
      "com.quentrovia.studio.Vault",
      SECRET_SCHEMA_NONE,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// A unique_ptr does not run its deleter on null, so the methods can wrap the raw error even after
// a call that succeeded.
struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

class SecretServiceVault final : public Vault {
 public:
  bool available() override {
    GError* raw = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &raw);
    ErrorPtr error(raw);
    if (!service) return false;
    g_object_unref(service);
    return true;
  }

  std::expected<std::optional<std::string>, VaultFailure> read(std::string_view service,
                                                               std::string_view account) override {
    // The C calls need NUL-terminated text, which a string_view does not promise.
    const std::string s(service), a(account);
    GError* raw = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &raw, "service", s.c_str(), "account", a.c_str(), nullptr);
    ErrorPtr error(raw);
    // A null secret stands both for a failure and for a missing entry, so the error has to be
    // tested first.
    if (error) return std::unexpected(VaultFailure::Failed);
    if (!secret) return std::optional<std::string>();
    std::string text(secret);
    // libsecret's own buffer is wiped and freed here; the copy in text now belongs to the caller.
    secret_password_free(secret);
    return std::optional<std::string>(std::move(text));
  }

  std::expected<void, VaultFailure> write(std::string_view service, std::string_view account,
                                          std::string_view secret) override {
    const std::string s(service), a(account), value(secret);
    // The label is only for display: "mail" and "ann" give "mail ann". Lookup goes by the two
    // attributes, and storing the same pair again replaces the entry.
    const std::string label = s + " " + a;
    GError* raw = nullptr;
    const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                                   nullptr, &raw, "service", s.c_str(), "account", a.c_str(), nullptr);
    ErrorPtr error(raw);
    if (!ok || error) return std::unexpected(VaultFailure::Failed);
    return {};
  }

  std::expected<void, VaultFailure> erase(std::string_view service, std::string_view account) override {
    const std::string s(service), a(account);
    GError* raw = nullptr;
    (void)secret_password_clear_sync(schema(), nullptr, &raw, "service", s.c_str(), "account", a.c_str(), nullptr);
    ErrorPtr error(raw);
    if (error) return std::unexpected(VaultFailure::Failed);
    return {};  // FALSE without an error: there was nothing to clear
  }
};

}  // namespace

Vault& native_vault() {
  static SecretServiceVault vault;
  return vault;
}

}  // namespace qv::platform
