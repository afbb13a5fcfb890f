#pragma once
// The desktop front: a GTK 3 window "main" holding a WebKitGTK web view that shows the embedded UI
// under the application's own origin, quentrovia://app/ (a custom scheme registered as secure).
// Bridge protocol: see bridge.hpp.
//
// Shell operations the page may ask ({"shell": "<operation>", "args": {…}}), when the permission
// table of the window "main" grants them (any other operation is refused):
//   dialog.open     {title?, multiple?, directory?, defaultPath?, filters?: [{name, extensions[]}]}
//                   → null (cancelled) | path | [paths]          (GtkFileChooserNative)
//   dialog.save     {title?, defaultPath?, filters?}  → null | path
//   dialog.message  {title?, message, kind?: "info"|"warning"|"error",
//                    buttons?: "ok"|"yes_no"|"ok_cancel"}  → true (OK/Yes) | false
//   window.set_theme {theme: "light"|"dark"|null (follow the system)}; window.theme → "light"|"dark"
//   webview.set_webview_zoom {value: factor}
//   window.set_fullscreen {value: bool}; window.is_fullscreen → bool
//   window.request_user_attention {value: 1 (critical) | 2 (informational) | null (stop)}
//   window.is_maximized, window.is_focused, window.title, window.inner_size, window.scale_factor
//   event.listen, event.unlisten → null (every event is delivered; the page filters)
//   app.version, app.name, app.identifier → text
// Events of the window for the page: "drag-enter" {paths: [], position}, "drag-over" {position},
// "drag-drop" {paths, position}, "drag-leave" null, for files dragged onto the web view (positions
// in physical pixels, {x, y}).
// Granted operations this shell does not carry (menus, tray, images, …) answer a refusal text.

#include <functional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "startup/config.hpp"
#include "startup/setup.hpp"

namespace qv::platform {
struct Dispatch;
}

namespace qv::fronts {

inline constexpr std::string_view kScheme = "quentrovia";
inline constexpr std::string_view kOrigin = "quentrovia://app";

// Loads the window module and opens the display; false when either is missing (the reason is
// written to standard error when the module is missing).
bool init_display(int& argc, char**& argv);

// The warning message box of a failed start-up, when the display is open; its text always goes to
// standard error too.
void show_startup_failure(std::string_view title, std::string_view message, bool display);

// What the window does with one request of its page (exposed for tests): an immediate reply, a
// pending asynchronous command, or a granted shell operation for the module to run.
platform::Dispatch dispatch_request(App& app, const startup::AppContext& context, const std::string& text,
                          const std::string& page_uri, std::function<void(std::string)> respond);

// Creates the window "main" and runs the event loop until the application ends; the exit status.
int run_window(App& app, const startup::AppContext& context, const startup::Hooks& hooks);

}  // namespace qv::fronts
