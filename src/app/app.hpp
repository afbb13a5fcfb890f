#pragma once
// The application handle that the fronts (window, serve, ipc) give to every command:
// the shared state registry, the data folders, the event emitter and the async runtime.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace qv {

namespace platform {
class SaveDialog;
class OpenDialog;
class Vault;
class Opener;
struct RequestLimits;
struct PeerSettings;
}
namespace cloud {
class CentralSessionSource;
}

struct AppState;
struct Cloud;
struct Updates;
class Runtime;

// Events pushed to the page: the front decides how they travel (ipc line, HTTP stream, web view).
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, std::string payload_json) = 0;
};

struct App {
  // The state registry: each is null until the setup hook registers it.
  AppState* state = nullptr;
  Cloud* cloud = nullptr;
  Updates* updates = nullptr;

  EventSink* events = nullptr;
  Runtime* runtime = nullptr;
  platform::SaveDialog* save_dialog = nullptr;  // the window's native save dialog; null without a window
  platform::OpenDialog* open_dialog = nullptr;  // the window's native open dialog; null without a window
  platform::Opener* opener = nullptr;           // null: the system's opener
  const platform::PeerSettings* peers = nullptr;     // null: the default peer settings
  const platform::RequestLimits* limits = nullptr;  // null: the process's request limits
  cloud::CentralSessionSource* central_sessions = nullptr;  // the account service; null while it is not built
  platform::Vault* vault = nullptr;  // the native secret vault of the account service; null: the system's own

  std::filesystem::path data_dir;
  std::filesystem::path cache_dir;
  bool legacy_mode = false;  // "--legacy-migration": local database and local accounts

  // Ends the application: the window front closes "main" (through its close guard), serve stops
  // listening. Set by the front; empty where there is nothing to end (ipc ends with its input).
  std::function<void()> end;
  // Just before the program starts again in place of this process (after an update installation): the front
  // hands over what a page left open needs to find it again (serve: its port and per-launch secret). Set by
  // the front while it runs.
  std::function<void()> before_restart;

  void emit(std::string_view event, std::string payload_json) const {
    if (events) events->emit(event, std::move(payload_json));
  }
};

}  // namespace qv
