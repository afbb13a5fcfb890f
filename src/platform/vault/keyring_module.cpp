// The native vault over libsecret. Entries carry two attributes, "service" and "account", under one
// schema of ours; the secret is stored as raw bytes ("application/octet-stream") in the default collection,
// so that any byte sequence comes back unchanged (a cut through a UTF-8 character included). Entries
// written as text by older builds read back as their bytes.
// Built as the module libqv_keyring.so (libsecret and the GLib/GIO it brings), opened by the core on the
// first use of the vault (native_vault.cpp), which also checks that a session bus is there; only the
// header-only interface of vault.hpp crosses.
#include <libsecret/secret.h>

#include <memory>
#include <string>

#include "platform/vault/vault.hpp"

namespace qv::platform {
namespace {

constexpr const char* kSchemaName = "com.quentrovia.studio.Vault";
constexpr const char* kContentType = "application/octet-stream";

const SecretSchema* schema() {
  static const SecretSchema s = {
      kSchemaName,
      SECRET_SCHEMA_NONE,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct ValueFree {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueFree>;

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
    const std::string s(service), a(account);
    GError* raw = nullptr;
    ValuePtr value(
        secret_password_lookup_binary_sync(schema(), nullptr, &raw, "service", s.c_str(), "account", a.c_str(), nullptr));
    ErrorPtr error(raw);
    if (error) return std::unexpected(VaultFailure::Failed);
    if (!value) return std::optional<std::string>();
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    // The service keeps its copy in non-pageable memory and wipes it when the value is released.
    return std::optional<std::string>(std::string(bytes ? bytes : "", bytes ? length : 0));
  }

  std::expected<void, VaultFailure> write(std::string_view service, std::string_view account,
                                          std::string_view secret) override {
    const std::string s(service), a(account);
    const std::string label = s + " " + a;
    ValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), kContentType));
    GError* raw = nullptr;
    const gboolean ok = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(),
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

  std::expected<std::vector<VaultItem>, VaultFailure> list(std::string_view service) override {
    const std::string s(service);
    GError* raw = nullptr;
    // Only the attributes and times are needed: the items are not unlocked and no secret is loaded.
    GList* found = secret_password_search_sync(schema(), SECRET_SEARCH_ALL, nullptr, &raw, "service", s.c_str(), nullptr);
    ErrorPtr error(raw);
    if (error) {
      g_list_free_full(found, g_object_unref);
      return std::unexpected(VaultFailure::Failed);
    }
    std::vector<VaultItem> items;
    for (GList* l = found; l; l = l->next) {
      auto* item = static_cast<SecretRetrievable*>(l->data);
      GHashTable* attributes = secret_retrievable_get_attributes(item);
      const char* account = attributes ? static_cast<const char*>(g_hash_table_lookup(attributes, "account")) : nullptr;
      const char* owner = attributes ? static_cast<const char*>(g_hash_table_lookup(attributes, "service")) : nullptr;
      if (account && owner && s == owner) {
        items.push_back(VaultItem{account, static_cast<std::int64_t>(secret_retrievable_get_modified(item))});
      }
      if (attributes) g_hash_table_unref(attributes);
    }
    g_list_free_full(found, g_object_unref);
    return items;
  }
};

}  // namespace
}  // namespace qv::platform

extern "C" __attribute__((visibility("default"))) qv::platform::Vault* qv_keyring_vault() {
  static qv::platform::SecretServiceVault vault;
  return &vault;
}
