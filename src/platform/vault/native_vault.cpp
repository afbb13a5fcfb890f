// The native vault as the core sees it: the Secret Service client lives in the module libqv_keyring.so
// (keyring_module.cpp), opened on the first use, so that a start of the program never loads libsecret.
// Without the module the vault is unavailable, as it is without a secret service; and where no session bus is
// known the module is not even opened.

#include <sys/stat.h>

#include <cstdlib>

#include "platform/modules/module_loader.hpp"
#include "platform/vault/vault.hpp"

namespace qv::platform {
namespace {

using Entry = Vault* (*)();

// Whether a session bus can be reached without starting one: the address the session exports, else the
// per-user socket. A bus is never launched on the fly (it would outlive the program).
bool session_bus_known() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  struct stat st {};
  return ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// The module's vault; null without a session bus or without the module.
Vault* module_vault() {
  if (!session_bus_known()) return nullptr;
  static const ModuleEntry<Entry> module = ModuleEntry<Entry>::load("libqv_keyring.so", "qv_keyring_vault");
  static Vault* const vault = module.entry ? module.entry() : nullptr;
  return vault;
}

class LazyVault final : public Vault {
 public:
  bool available() override {
    auto* v = module_vault();
    return v && v->available();
  }
  std::expected<std::optional<std::string>, VaultFailure> read(std::string_view service,
                                                               std::string_view account) override {
    auto* v = module_vault();
    if (!v) return std::unexpected(VaultFailure::Unavailable);
    return v->read(service, account);
  }
  std::expected<void, VaultFailure> write(std::string_view service, std::string_view account,
                                          std::string_view secret) override {
    auto* v = module_vault();
    if (!v) return std::unexpected(VaultFailure::Unavailable);
    return v->write(service, account, secret);
  }
  std::expected<void, VaultFailure> erase(std::string_view service, std::string_view account) override {
    auto* v = module_vault();
    if (!v) return std::unexpected(VaultFailure::Unavailable);
    return v->erase(service, account);
  }
  std::expected<std::vector<VaultItem>, VaultFailure> list(std::string_view service) override {
    auto* v = module_vault();
    if (!v) return std::unexpected(VaultFailure::Unavailable);
    return v->list(service);
  }
};

}  // namespace

Vault& native_vault() {
  static LazyVault vault;
  return vault;
}

}  // namespace qv::platform
