#pragma once
// The boundary between the program and its window module (quentrovia-studio-window.so, GTK 3 and
// WebKitGTK). The module is loaded only by the desktop front: loading the GUI libraries costs a
// few hundred milliseconds that the `ipc` and `serve` fronts never pay. Only standard types cross.

#include <functional>
#include <string>
#include <vector>

namespace qv::shell {

struct WindowSettings {
  std::string label;       // "main"
  std::string title;
  std::string start_uri;   // quentrovia://app/index.html
  std::string origin;      // quentrovia://app
  std::string scheme;      // quentrovia
  int width = 0, height = 0, min_width = 0, min_height = 0;
  bool maximized = false, resizable = true, decorations = true;
  std::string app_name, app_version, app_identifier;
};

struct AssetReply {
  bool found = false;
  std::string body, content_type, csp;
};

// What the program does with one bridge request of the page.
struct Dispatch {
  enum class Kind { Reply, Pending, Shell } kind = Kind::Reply;
  std::string reply;       // Reply: the envelope to answer now
  std::string operation;   // Shell: a granted shell operation, run by the module
  std::string args_json;   // Shell: its arguments
};

// The save dialog of an export command: exactly this filter and the proposed name, no starting folder.
struct SaveFileRequest {
  std::string title, filter_name, proposed_name;
  std::vector<std::string> extensions;  // without the dot
  bool folder = false;                  // a folder is chosen: no filter, no name
  bool open = false;                    // an existing file is chosen (open dialog): the filter, no name
};

struct SaveFileAnswer {
  enum class Kind { Cancelled, Path, NotLocal } kind = Kind::Cancelled;
  std::string path;  // Path: the chosen local file
};

struct WindowHost {
  WindowSettings settings;
  std::function<AssetReply(const std::string& path)> serve;
  // `respond` may be called later, from any thread, with the envelope (Pending).
  std::function<Dispatch(const std::string& request, const std::string& page_uri,
                         std::function<void(std::string)> respond)>
      dispatch;
  // true: the close request is held back (the page was told why).
  std::function<bool()> close_requested;
  // The module hands the program a way to run a script in the page (any thread); empty on detach.
  std::function<void(std::function<void(std::string)>)> attach_page;
  std::function<void(const std::string&)> log_info;
  // An event of the window for the page (file drags: "drag-enter", "drag-over", "drag-drop", "drag-leave").
  std::function<void(const std::string& event, const std::string& payload_json)> emit;
  // Set by the module while the window exists: asks "main" to close (any thread), as its title bar would.
  std::function<void()> request_close;
  // Set by the module before `attach_page` opens the page, cleared after it detaches it:
  // `post_main` runs a task on the window's main thread (any thread); `save_file` shows the native
  // save dialog parented to "main" and waits for the user (main thread only).
  std::function<void(std::function<void()>)> post_main;
  std::function<SaveFileAnswer(const SaveFileRequest&)> save_file;
};

}  // namespace qv::shell

extern "C" {
using QvWindowInitDisplay = bool (*)(int* argc, char*** argv);
using QvWindowMessageBox = void (*)(const char* title, const char* message);
using QvWindowRun = int (*)(qv::shell::WindowHost* host);
}
