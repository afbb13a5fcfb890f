/*
 * Runs the desktop window through a shared library loaded at run time and reached by three C entry
 * points. run_window fills a WindowHost with callbacks for assets, page requests, closing and
 * logging, passes it to the library's run function and blocks until that returns. Page requests go
 * through dispatch_request, which answers at once, leaves the answer pending or hands back a shell
 * operation for the library. While a page is attached, the App's event sink and dialogs point at
 * this window; the former ones return on detach and again after the loop.
 */
#include "fronts/window.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <iostream>
#include <mutex>

#include "app/runtime.hpp"
#include "domain/log.hpp"
#include "fronts/bridge.hpp"
#include "platform/window/page_script.hpp"
#include "platform/window/window_module.hpp"
#include "platform/open_dialog.hpp"
#include "platform/window/window_save_dialog.hpp"

namespace qv::fronts {

using platform::AssetReply;
using platform::Dispatch;
using platform::SaveFileAnswer;
using platform::SaveFileRequest;
using platform::WindowHost;
using platform::WindowSaveDialog;
using platform::WindowSettings;

namespace {

constexpr std::string_view kLogTarget = "quentrovia_studio_lib::shell";
constexpr const char* kModuleName = "quentrovia-studio-window.so";

// Once load_module returns, either every field is set or every field is null, so a non-null handle
// means that the three pointers can be called.
struct Module {
  void* handle = nullptr;
  QvWindowInitDisplay init_display = nullptr;
  QvWindowMessageBox message_box = nullptr;
  QvWindowRun run = nullptr;
};

// One instance per process, built on first use: show_startup_failure can test message_box even if
// no load was ever tried.
Module& module() {
  static Module m;
  return m;
}

// The module sits beside the executable (build tree), or in lib/quentrovia-studio beside bin/.
bool load_module() {
  auto& m = module();
  if (m.handle) return true;
  std::error_code ec;
  // With the error code, an unreadable link does not throw: the candidate list stays empty and the
  // load ends in the message for a module not found.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  std::vector<std::filesystem::path> candidates;
  if (!ec) {
    candidates.push_back(exe.parent_path() / kModuleName);
    // For /opt/qv/bin/studio the first candidate is in /opt/qv/bin, this one in
    // /opt/qv/lib/quentrovia-studio.
    candidates.push_back(exe.parent_path().parent_path() / "lib" / "quentrovia-studio" / kModuleName);
  }
  std::string errors;
  for (const auto& path : candidates) {
    // A missing candidate adds nothing to errors, so the final message shows a reason only when a
    // file was there and could not be loaded.
    if (!std::filesystem::exists(path, ec)) continue;
    // RTLD_NOW resolves the library's functions here, so an unresolved symbol fails this call and
    // not a later one in the middle of the event loop. RTLD_LOCAL keeps its symbols out of the
    // lookups of libraries loaded afterwards.
    m.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m.handle) break;
    errors += dlerror();
  }
  if (!m.handle) {
    std::cerr << "Quentrovia Studio : module de fenêtre introuvable (" << kModuleName << ")"
              << (errors.empty() ? "" : " : " + errors) << "\n";
    return false;
  }
  m.init_display = reinterpret_cast<QvWindowInitDisplay>(dlsym(m.handle, "qv_window_init_display"));
  m.message_box = reinterpret_cast<QvWindowMessageBox>(dlsym(m.handle, "qv_window_message_box"));
  m.run = reinterpret_cast<QvWindowRun>(dlsym(m.handle, "qv_window_run"));
  if (!m.init_display || !m.message_box || !m.run) {
    std::cerr << "Quentrovia Studio : module de fenêtre incomplet (" << kModuleName << ")\n";
    // Clearing the handle as well makes the next call try again; otherwise it would return true
    // with null entry points.
    m = {};
    return false;
  }
  return true;
}

// Events into the page of the window, as DOM events (see bridge.hpp).
class PageEvents final : public EventSink {
 public:
  // An empty function detaches the page. Since run and emit call post_ under this same mutex, no
  // call to the former function is still under way when attach returns. For the same reason the
  // posted function must not call back into this object on the same thread: the mutex is not
  // recursive.
  void attach(std::function<void(std::string)> post) {
    std::lock_guard lock(mutex_);
    post_ = std::move(post);
  }
  // A script for the page; false when no page is attached.
  bool run(std::string script) {
    std::lock_guard lock(mutex_);
    if (!post_) return false;
    post_(std::move(script));
    return true;
  }
  void emit(std::string_view event, std::string payload_json) override {
    // The JSON dump turns the event name into a quoted script literal. The number advances even
    // when no page is attached, so a page can see gaps in the numbering.
    std::string script = "window.dispatchEvent(new CustomEvent(" + nlohmann::json(std::string(kEventDomName)).dump() +
                         ",{detail:" + delivery(event, next_id_++, payload_json) + "}));";
    std::lock_guard lock(mutex_);
    if (post_) post_(std::move(script));
  }

 private:
  std::mutex mutex_;
  std::function<void(std::string)> post_;
  // Atomic because emit takes its number before it locks the mutex.
  std::atomic<std::uint64_t> next_id_{1};
};

// Translates between the dialog types of the platform layer and those of the window library. A
// host without a save_file callback reads as a cancelled dialog, so callers need no separate case
// for it.
platform::SaveDialogChoice show_native(WindowHost& host, const platform::SaveDialogRequest& request) {
  if (!host.save_file) return platform::SaveDialogChoice::cancelled();
  auto answer = host.save_file(
      {.title = request.title, .filter_name = request.filter_name, .proposed_name = request.proposed_name,
       .extensions = request.extensions, .folder = request.folder, .open = request.open});
  switch (answer.kind) {
    case SaveFileAnswer::Kind::Path:
      return platform::SaveDialogChoice::chosen(std::move(answer.path));
    case SaveFileAnswer::Kind::NotLocal:
      return platform::SaveDialogChoice::not_local();
    case SaveFileAnswer::Kind::Cancelled:
      break;
  }
  return platform::SaveDialogChoice::cancelled();
}

// The open dialog of the window: the same native machinery as the save dialog, in its open form.
class WindowOpenDialog final : public platform::OpenDialog {
 public:
  explicit WindowOpenDialog(platform::SaveDialog& dialogs) : dialogs_(&dialogs) {}
  Result<std::optional<std::filesystem::path>> show(const platform::OpenDialogRequest& request) override {
    // Initialised by position: the values follow the field order of SaveDialogRequest and must
    // move with it.
    platform::SaveDialogRequest r{request.title, request.filter_name, request.extensions, {}, false, true};
    auto choice = TRY(dialogs_->show(r));
    // A cancelled dialog and a choice that is not local both become an empty optional; only a
    // failure of the dialog itself reaches the caller as an error, through TRY.
    if (choice.kind != platform::SaveDialogChoice::Kind::Path) return std::optional<std::filesystem::path>();
    return std::optional<std::filesystem::path>(std::move(choice.path));
  }

 private:
  platform::SaveDialog* dialogs_;
};

}  // namespace

bool init_display(int& argc, char**& argv) { return load_module() && module().init_display(&argc, &argv); }

void show_startup_failure(std::string_view title, std::string_view message, bool display) {
  std::cerr << message << std::endl;
  // The copies give the C entry point terminated strings, which a string_view does not promise.
  if (display && module().message_box) module().message_box(std::string(title).c_str(), std::string(message).c_str());
}

namespace {

// A folder the page asks for with the shell's open dialog ("dialog.open" with "directory") is chosen through
// the program's own dialog, which remembers it: a command handed that folder by the page then knows the user
// chose it (platform::SaveDialog::answered_folder).
bool folder_request(const BridgeRequest& request) {
  // Only a boolean true counts: {"directory": "true"} or {"directory": true, "multiple": true}
  // gives false, and the request goes on to the window library as an ordinary shell operation.
  if (request.shell != "dialog.open" || !request.args.is_object()) return false;
  const auto directory = request.args.find("directory");
  const auto multiple = request.args.find("multiple");
  return directory != request.args.end() && directory->is_boolean() && directory->get<bool>() &&
         !(multiple != request.args.end() && multiple->is_boolean() && multiple->get<bool>());
}

// Shows the dialog in a runtime task, so the caller returns before the user has chosen. The page
// receives {"ok": path}, {"ok": null} for a cancelled or overlong dialog, or an error envelope.
void choose_folder(App& app, const nlohmann::json& args, std::function<void(std::string)> respond) {
  const auto title = args.find("title");
  auto request = platform::SaveDialogRequest::folder_picker(
      title != args.end() && title->is_string() ? title->get<std::string>() : std::string());
  // Answered once: by the dialog, or by the runtime when the dialog outlives its bound.
  struct Answer {
    std::function<void(std::string)> respond;
    std::atomic<bool> given{false};
    void operator()(std::string envelope) {
      // exchange returns the former value: the first caller sees false and responds, a later one
      // sees true and does nothing, even if both arrive together from two threads.
      if (!given.exchange(true)) respond(std::move(envelope));
    }
  };
  // Shared by the task and the time-out callback, so it lives until the later of the two is gone.
  auto answer = std::make_shared<Answer>();
  answer->respond = std::move(respond);
  app.runtime->spawn(
      [&app, request = std::move(request), answer] {
        auto choice = app.save_dialog->show(request);
        if (!choice) return (*answer)(error_envelope(choice.error().message()));
        switch (choice->kind) {
          case platform::SaveDialogChoice::Kind::Path:
            // A Linux path may hold bytes that are not UTF-8, on which a strict dump would throw;
            // here they are replaced.
            return (*answer)(nlohmann::json{{"ok", choice->path.string()}}.dump(
                -1, ' ', false, nlohmann::json::error_handler_t::replace));
          case platform::SaveDialogChoice::Kind::NotLocal:
            return (*answer)(error_envelope("Dossier invalide : choisissez un dossier de ce poste."));
          case platform::SaveDialogChoice::Kind::Cancelled:
            break;
        }
        (*answer)(R"({"ok":null})");
      },
      [answer] { (*answer)(R"({"ok":null})"); });
}

}  // namespace

// The permission check comes before any shell operation is started or handed back. respond is used
// only when the kind becomes Pending; in the other cases the caller finds the result in the
// returned Dispatch and respond is never called.
Dispatch dispatch_request(App& app, const startup::AppContext& context, const std::string& text,
                          const std::string& page_uri, std::function<void(std::string)> respond) {
  Dispatch d;
  auto request = parse_request(text);
  if (!request) {
    d.reply = request.error();
    return d;
  }
  if (!request->shell.empty()) {
    const bool local = page_uri.starts_with(std::string(kOrigin) + "/");
    if (!context.permissions.allows(context.window.label, local, request->shell)) {
      d.reply = error_envelope("Opération refusée pour cette fenêtre : " + request->shell);
      return d;
    }
    // Without a dialog or a runtime, a folder request falls through to the library like the other
    // shell operations.
    if (folder_request(*request) && app.save_dialog && app.runtime) {
      d.kind = Dispatch::Kind::Pending;
      choose_folder(app, request->args, std::move(respond));
      return d;
    }
    d.kind = Dispatch::Kind::Shell;
    d.operation = request->shell;
    d.args_json = request->args.dump();
    return d;
  }
  const router::Command* cmd = router::find_command(request->command);
  // An unknown command takes this branch too, as does an asynchronous one when there is no runtime
  // to carry it.
  if (!cmd || !cmd->async || !app.runtime) {
    // Synchronous commands run on the calling thread, the window's main thread, one at a time.
    d.reply = page_envelope(run_command_reply(app, std::move(*request)));
    return d;
  }
  d.kind = Dispatch::Kind::Pending;
  // The completion may run after this function has returned, so it owns respond and refers to no
  // local.
  router::invoke(app, router::Request{request->command, std::move(request->args),
                                      [respond = std::move(respond)](router::Outcome o) {
                                        respond(page_envelope(answer(std::move(o))));
                                      },
                                      request->request_text});
  return d;
}

// The callbacks capture host, events and cfg by reference, so the library may call them only until
// its run function returns.
int run_window(App& app, const startup::AppContext& context, const startup::Hooks& hooks) {
  if (!load_module()) return 1;
  const auto& cfg = context.window;
  WindowHost host;
  host.settings = {
      .label = std::string(cfg.label),
      .title = std::string(cfg.title),
      .start_uri = std::string(kOrigin) + "/" + std::string(cfg.url),
      .origin = std::string(kOrigin),
      .scheme = std::string(kScheme),
      .width = cfg.width,
      .height = cfg.height,
      .min_width = cfg.min_width,
      .min_height = cfg.min_height,
      .maximized = cfg.maximized,
      .resizable = cfg.resizable,
      .decorations = cfg.decorations,
      .app_name = std::string(context.package.name),
      .app_version = std::string(context.package.version),
      .app_identifier = std::string(startup::kIdentifier),
  };
  host.serve = [&context](const std::string& path) {
    AssetReply r;
    if (auto served = context.assets->serve(path)) {
      r.found = true;
      r.body = std::move(served->body);
      r.content_type = std::move(served->content_type);
      r.csp = std::move(served->csp);
    }
    return r;
  };
  host.dispatch = [&app, &context](const std::string& text, const std::string& uri,
                                   std::function<void(std::string)> respond) {
    return dispatch_request(app, context, text, uri, std::move(respond));
  };
  host.close_requested = [&app, &hooks, &cfg] {
    return startup::main_window_close_guard(app, cfg.label, hooks) != startup::CloseOutcome::Proceed;
  };
  PageEvents events;
  // The former sink and dialogs are saved before attach_page can replace them, and captured there
  // by value.
  EventSink* previous = app.events;
  // Lives as long as the process: a worker may still hold it when the window has closed.
  static WindowSaveDialog save_dialog;
  static WindowOpenDialog open_dialog(save_dialog);
  platform::SaveDialog* previous_dialog = app.save_dialog;
  platform::OpenDialog* previous_open = app.open_dialog;
  host.attach_page = [&events, &app, &host, previous, previous_dialog, previous_open](std::function<void(std::string)> post) {
    // Tested before the move on the next line, after which post no longer tells whether a page
    // came or went.
    const bool attach = static_cast<bool>(post);
    events.attach(std::move(post));
    app.events = attach ? static_cast<EventSink*>(&events) : previous;
    if (attach) platform::set_page_script_runner([&events](std::string script) { return events.run(std::move(script)); });
    else platform::set_page_script_runner(nullptr);
    if (attach) {
      // Reads host.post_main, so the library must have set it before it attaches a page.
      save_dialog.attach(host.post_main, [&host](const platform::SaveDialogRequest& r) { return show_native(host, r); });
      app.save_dialog = &save_dialog;
      app.open_dialog = &open_dialog;
    } else {
      // The App gets its former dialogs back before the detach, so that new requests no longer
      // reach the window's dialog by then.
      app.save_dialog = previous_dialog;
      app.open_dialog = previous_open;
      save_dialog.detach();
    }
  };
  host.log_info = [](const std::string& line) { log::get(kLogTarget)->info("{}", line); };
  host.emit = [&app](const std::string& event, const std::string& payload) { app.emit(event, payload); };
  auto previous_end = app.end;
  // request_close is looked up at the time of the call, so the library may set it after this line;
  // while it is empty, ending the application does nothing here.
  app.end = [&host] {
    if (host.request_close) host.request_close();
  };
  int rc = module().run(&host);
  // Repeats the detach for a loop that ended with its page still attached: host and events die
  // with this frame, and the App must not keep pointing at them.
  app.end = previous_end;
  app.events = previous;
  platform::set_page_script_runner(nullptr);
  app.save_dialog = previous_dialog;
  app.open_dialog = previous_open;
  save_dialog.detach();
  return rc;
}

}  // namespace qv::fronts
