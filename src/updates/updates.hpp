#pragma once
// The state of the update service registered once at start-up: the updates folder and the disabled flag (the
// members of `Updates`, app/app_state.hpp, whose own journal members this service does not use), the typed
// journal behind its poisonable mutex, the one-permit operation lock of check, download and installation, the
// slot that holds a verified package between its download and its installation, and the means of the
// installation's last steps (the program it replaces, the notifier, the restart).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "domain/poisonable.hpp"
#include "updates/journal.hpp"

namespace qv {
struct App;
namespace platform {
class DesktopNotifier;
}
}  // namespace qv

namespace qv::updates {

// What a check of the update host offers: the version, its notes, the package address and its signature
// text, and the size the manifest announces.
struct Offer {
  std::string version;
  std::optional<std::string> notes;
  std::string url;
  std::string signature;
  std::optional<std::uint64_t> size;
};

// A package whose signature and version were verified, waiting for its installation (memory only).
struct VerifiedPackage {
  Offer offer;
  std::vector<std::uint8_t> bytes;
};

struct Service : Updates {
  PoisonableMutex<Journal> state;
  // Held, without waiting, by one of check, download and installation at a time.
  std::mutex operation_lock;
  PoisonableMutex<std::optional<VerifiedPackage>> package;
  // The program an installation replaces; empty: the running executable (/proc/self/exe).
  std::filesystem::path executable;
  // Null: the desktop's notifications.
  platform::DesktopNotifier* notifier = nullptr;
  // Starts the program again in place of this process; set by main (tests give a double). Empty: no restart.
  std::function<void()> restart;
};

// The service registered by the start-up (every `Updates` the program registers is one); null before it.
Service* service_of(App& app);
// The same, or the refusal kUnavailableMessage before it is registered.
Result<Service*> updates_of(App& app);

}  // namespace qv::updates
