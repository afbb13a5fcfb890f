/*
 * Runs the GTK window and carries traffic between the web page in it and the WindowHost.
 * qv_window_run connects the signals, gives the host its callbacks and then blocks in gtk_main
 * until the window is destroyed. A page message goes through on_message to the host's dispatch and
 * is answered at once, by a shell operation run here, or later through the main loop. The handlers
 * share one Window, which lives on the stack of qv_window_run and reaches them as their data
 * pointer. GTK must be initialised, as qv_window_init_display does, before the other exported
 * functions create widgets.
 */
#include <algorithm>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cctype>
#include <iostream>
#include <memory>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/window/window_module.hpp"

// The window module: GTK 3 window "main" with a WebKitGTK web view. It knows nothing of the
// program's commands; every request of the page goes to the host (window_module.hpp).

namespace qv::platform {
namespace {

template <class T>
struct GFree {
  // Memory that GLib allocated has to go back through g_free, not delete; GText does so at the end
  // of its scope.
  void operator()(T* p) const { g_free(p); }
};
using GText = std::unique_ptr<char, GFree<char>>;

// Owns the text but only borrows the view. It lives on the heap because the function that posted
// it may have returned before the script runs.
struct ScriptJob {
  WebKitWebView* view;
  std::string script;
};

// Runs a script in the page; callable from any thread, run on the main thread.
void post_script(WebKitWebView* view, std::string script) {
  // On the thread that owns the main context the lambda runs at once, before this call returns;
  // from another thread it is queued. The last callback deletes the job in both cases.
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        auto* job = static_cast<ScriptJob*>(p);
        // The length -1 means NUL-terminated text. With no completion callback, the script's
        // result and its errors are dropped.
        webkit_web_view_evaluate_javascript(job->view, job->script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                            nullptr);
        return G_SOURCE_REMOVE;
      },
      new ScriptJob{view, std::move(script)}, [](gpointer p) { delete static_cast<ScriptJob*>(p); });
}

// The state shared by the signal handlers. The fields have no lock, so they are to be touched on
// the main thread only.
struct Window {
  WindowHost& host;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool fullscreen = false;
  bool focused = false;
  gboolean system_prefers_dark = FALSE;
  // dragging means the page has been told of a drag; dropping means the dropped data has been
  // asked for and has not come yet. The drop position is kept in logical pixels and scaled when it
  // is sent.
  bool dragging = false, dropping = false;
  int drop_x = 0, drop_y = 0;
  gint64 revived_at = 0;  // monotonic µs of the last reload after the page's process ended
};

// Wraps a result for the page: ok(nullptr) gives {"ok":null}. The replace handler turns invalid
// UTF-8, which a file name may hold, into a replacement character where dump would otherwise
// throw.
std::string ok(const nlohmann::json& v) {
  return R"({"ok":)" + v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "}";
}

// The text goes through the JSON writer so that quotes and line breaks in it are escaped and the
// envelope stays valid.
std::string error_envelope(std::string_view text) {
  return R"({"error":)" + nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
         "}";
}

// ---- the application origin ----

void serve_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* w = static_cast<Window*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto served = w->host.serve(path ? path : "/");
  if (!served.found) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Introuvable");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // WebKit may read the body after this function has returned, so it moves to the heap. The GBytes
  // wraps it without a copy and deletes the string when its last reference goes.
  auto* body = new std::string(std::move(served.body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, served.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", served.content_type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (!served.csp.empty()) soup_message_headers_append(headers, "Content-Security-Policy", served.csp.c_str());
  // The response takes ownership of the headers, which is why they are not released below with the
  // other objects.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The view has no address before its first load; that becomes an empty string, since a std::string
// cannot be built from null.
std::string page_uri(Window* w) {
  const char* uri = webkit_web_view_get_uri(w->view);
  return uri ? uri : "";
}

// ---- shell operations ----

// One filter; extensions match in either case, as file managers show them.
void add_filter(GtkFileChooser* chooser, const std::string& name, const std::vector<std::string>& extensions) {
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, name.c_str());
  for (const auto& extension : extensions) {
    // Builds a glob with both cases of each letter: "pdf" becomes "*.[pP][dD][fF]" and "7z"
    // becomes "*.7[zZ]". The casts to unsigned char are needed because the cctype functions are
    // undefined for negative values.
    std::string pattern = "*.";
    for (char c : extension) {
      if (std::isalpha(static_cast<unsigned char>(c))) {
        pattern += '[';
        pattern += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        pattern += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        pattern += ']';
      } else {
        pattern += c;
      }
    }
    gtk_file_filter_add_pattern(filter, pattern.c_str());
  }
  // A new filter has a floating reference, which the chooser takes over, so there is nothing to
  // release here.
  gtk_file_chooser_add_filter(chooser, filter);
}

// Lenient about shape: filters that are not an array add nothing, an entry that is not an object
// is skipped, and so is an extension that is not a string.
void add_filters(GtkFileChooser* chooser, const nlohmann::json& args) {
  auto filters = args.find("filters");
  if (filters == args.end() || !filters->is_array()) return;
  for (const auto& f : *filters) {
    if (!f.is_object()) continue;
    std::vector<std::string> extensions;
    if (auto exts = f.find("extensions"); exts != f.end() && exts->is_array()) {
      for (const auto& e : *exts) {
        if (e.is_string()) extensions.push_back(e.get<std::string>());
      }
    }
    add_filter(chooser, f.value("name", std::string()), extensions);
  }
}

// A missing key and a value of another type both give an empty string, which the callers treat as
// "not given".
std::string text_arg(const nlohmann::json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only a JSON true counts; 1 and "true" both give false.
bool bool_arg(const nlohmann::json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

// Blocks in the system's dialog and answers with a path, an array of paths when multiple is set,
// or null when nothing was chosen. Saving overrides directory and multiple.
std::string file_dialog(Window* w, const nlohmann::json& args, bool save) {
  const bool directory = !save && bool_arg(args, "directory");
  const bool multiple = !save && bool_arg(args, "multiple");
  auto title = text_arg(args, "title");
  GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* native = gtk_file_chooser_native_new(
      title.empty() ? nullptr : title.c_str(), GTK_WINDOW(w->window), action, save ? "_Enregistrer" : "_Ouvrir",
      "_Annuler");
  auto* chooser = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (auto def = text_arg(args, "defaultPath"); !def.empty()) {
    if (save) {
      // For a save, the default path is split at its last slash: "/tmp/out/a.pdf" opens the folder
      // "/tmp/out" and proposes "a.pdf". Without a slash the whole text is the proposed name. For
      // an open, the path is taken whole as the folder.
      auto slash = def.rfind('/');
      if (slash != std::string::npos) {
        gtk_file_chooser_set_current_folder(chooser, def.substr(0, slash).c_str());
        def = def.substr(slash + 1);
      }
      gtk_file_chooser_set_current_name(chooser, def.c_str());
    } else {
      gtk_file_chooser_set_current_folder(chooser, def.c_str());
    }
  }
  add_filters(chooser, args);
  nlohmann::json result = nullptr;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(native)) == GTK_RESPONSE_ACCEPT) {
    if (multiple) {
      result = nlohmann::json::array();
      // The caller owns both the list and its strings. Each string is freed once push_back has
      // copied it, then g_slist_free frees the nodes alone.
      GSList* files = gtk_file_chooser_get_filenames(chooser);
      for (GSList* f = files; f; f = f->next) {
        result.push_back(static_cast<char*>(f->data));
        g_free(f->data);
      }
      g_slist_free(files);
    } else if (GText name{gtk_file_chooser_get_filename(chooser)}) {
      result = std::string(name.get());
    }
  }
  // A native chooser is a plain GObject and not a widget, so it is released with unref and not
  // with gtk_widget_destroy.
  g_object_unref(native);
  return ok(result);
}

// The save dialog of the export commands. A choice that has no local path (a remote location
// offered by the system's dialog) is answered as such, not as a cancel.
SaveFileAnswer save_file(Window* w, const SaveFileRequest& request) {
  GtkFileChooserNative* native = gtk_file_chooser_native_new(
      request.title.empty() ? nullptr : request.title.c_str(), GTK_WINDOW(w->window),
      request.folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
      : request.open ? GTK_FILE_CHOOSER_ACTION_OPEN
                     : GTK_FILE_CHOOSER_ACTION_SAVE,
      request.folder ? "_Choisir" : request.open ? "_Ouvrir" : "_Enregistrer", "_Annuler");
  auto* chooser = GTK_FILE_CHOOSER(native);
  // Lets the user pick remote locations; without this the NotLocal answer below could hardly
  // arise.
  gtk_file_chooser_set_local_only(chooser, FALSE);
  if (request.open) {
    add_filter(chooser, request.filter_name, request.extensions);
  } else if (!request.folder) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    add_filter(chooser, request.filter_name, request.extensions);
    if (!request.proposed_name.empty()) gtk_file_chooser_set_current_name(chooser, request.proposed_name.c_str());
  }
  // Returned as constructed when the dialog is not accepted.
  SaveFileAnswer answer;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(native)) == GTK_RESPONSE_ACCEPT) {
    if (GFile* file = gtk_file_chooser_get_file(chooser)) {
      // g_file_get_path gives null for a location without a local path; that is how a remote
      // choice is told from a usable one.
      if (GText path{g_file_get_path(file)}) {
        answer = {SaveFileAnswer::Kind::Path, path.get()};
      } else {
        answer.kind = SaveFileAnswer::Kind::NotLocal;
      }
      g_object_unref(file);
    }
  }
  g_object_unref(native);
  return answer;
}

std::string message_box(Window* w, const nlohmann::json& args) {
  auto kind = text_arg(args, "kind");
  auto buttons = text_arg(args, "buttons");
  // An explicit kind wins over the buttons: "warning" with "yes_no" still shows a warning. The
  // question icon is used only when the kind is neither warning nor error.
  GtkMessageType type = kind == "warning" ? GTK_MESSAGE_WARNING
                        : kind == "error" ? GTK_MESSAGE_ERROR
                        : buttons == "yes_no" || buttons == "ok_cancel" ? GTK_MESSAGE_QUESTION
                                                                         : GTK_MESSAGE_INFO;
  // The message is passed as an argument of "%s" so that a percent sign in it is shown and not
  // read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(w->window), GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s",
                                             text_arg(args, "message").c_str());
  auto title = text_arg(args, "title");
  gtk_window_set_title(GTK_WINDOW(dialog), title.empty() ? w->host.settings.app_name.c_str() : title.c_str());
  if (buttons == "yes_no") {
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Non", GTK_RESPONSE_NO, "_Oui", GTK_RESPONSE_YES, nullptr);
  } else if (buttons == "ok_cancel") {
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Annuler", GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_OK, nullptr);
  } else {
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_OK", GTK_RESPONSE_OK);
  }
  int response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  // Closing the dialog by Escape or by the window's own button gives another response and so
  // answers false, even when OK was the only button.
  return ok(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
}

bool dark_now(Window* w) {
  // Must be a gboolean: g_object_get writes through the pointer with that type's size, which is
  // larger than a bool.
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  (void)w;
  return dark;
}

// A shell operation the host has already admitted through the permission table.
std::string shell_operation(Window* w, const std::string& op, const nlohmann::json& args) {
  // May be the end iterator, so each operation that uses it checks that first.
  auto value = args.find("value");
  if (op == "dialog.open") return file_dialog(w, args, false);
  if (op == "dialog.save") return file_dialog(w, args, true);
  if (op == "dialog.message") return message_box(w, args);
  if (op == "window.set_theme") {
    auto theme = text_arg(args, "theme");
    // Any theme other than "dark" or "light", including none, returns to the preference that
    // qv_window_run read at the start, before the page could change it.
    gboolean dark = theme == "dark" ? TRUE : theme == "light" ? FALSE : w->system_prefers_dark;
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
    return ok(nullptr);
  }
  if (op == "window.theme") return ok(dark_now(w) ? "dark" : "light");
  if (op == "webview.set_webview_zoom") {
    if (value == args.end() || !value->is_number() || value->get<double>() <= 0) {
      return error_envelope("Facteur de zoom invalide.");
    }
    webkit_web_view_set_zoom_level(w->view, value->get<double>());
    return ok(nullptr);
  }
  if (op == "window.set_fullscreen") {
    // Only a JSON true enters full screen; a missing value or one of another type leaves it.
    if (value != args.end() && value->is_boolean() && value->get<bool>()) {
      gtk_window_fullscreen(GTK_WINDOW(w->window));
    } else {
      gtk_window_unfullscreen(GTK_WINDOW(w->window));
    }
    return ok(nullptr);
  }
  // This flag follows the window-state events, so right after window.set_fullscreen it can still
  // hold the former state.
  if (op == "window.is_fullscreen") return ok(w->fullscreen);
  if (op == "window.is_maximized") return ok(static_cast<bool>(gtk_window_is_maximized(GTK_WINDOW(w->window))));
  if (op == "window.is_focused") return ok(w->focused);
  if (op == "window.title") return ok(gtk_window_get_title(GTK_WINDOW(w->window)));
  if (op == "window.scale_factor") return ok(gtk_widget_get_scale_factor(w->window));
  if (op == "window.inner_size") {
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(w->window), &width, &height);
    int scale = gtk_widget_get_scale_factor(w->window);
    // GTK counts in logical pixels and the page is given physical ones: 800 by 600 at scale 2 is
    // answered as 1600 by 1200.
    return ok({{"width", width * scale}, {"height", height * scale}});
  }
  if (op == "window.request_user_attention") {
    // Any value but null sets the hint; a null or missing value clears it.
    gtk_window_set_urgency_hint(GTK_WINDOW(w->window), value != args.end() && !value->is_null());
    return ok(nullptr);
  }
  if (op == "event.listen" || op == "event.unlisten") return ok(nullptr);
  if (op == "app.version") return ok(w->host.settings.app_version);
  if (op == "app.name") return ok(w->host.settings.app_name);
  if (op == "app.identifier") return ok(w->host.settings.app_identifier);
  return error_envelope("Opération non prise en charge par cette fenêtre : " + op);
}

// ---- the bridge ----

struct PendingReply {
  // Holds its own references to the reply and the script context, because the answer may come
  // after the signal handler has returned.
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  std::string envelope;
};

// Parses the envelope in the page's own script context, so the page receives an object and not a
// text to parse.
void send_reply(WebKitScriptMessageReply* reply, JSCContext* js, const std::string& envelope_text) {
  JSCValue* value = jsc_value_new_from_json(js, envelope_text.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto* w = static_cast<Window*>(data);
  JSCContext* js = jsc_value_get_context(message);
  GText text{jsc_value_to_json(message, 0)};
  auto* pending = new PendingReply{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(js)), {}};
  // For answers given before on_message returns. The callback in respond makes the same three
  // releases for answers that come later, so exactly one of the two may run for a message.
  auto release = [](PendingReply* p) {
    webkit_script_message_reply_unref(p->reply);
    g_object_unref(p->js);
    delete p;
  };
  // Asynchronous commands answer from a worker thread: the reply goes back through the main loop.
  auto respond = [pending](std::string envelope_text) {
    pending->envelope = std::move(envelope_text);
    g_main_context_invoke(
        nullptr,
        [](gpointer p) -> gboolean {
          auto* done = static_cast<PendingReply*>(p);
          send_reply(done->reply, done->js, done->envelope);
          webkit_script_message_reply_unref(done->reply);
          g_object_unref(done->js);
          delete done;
          return G_SOURCE_REMOVE;
        },
        pending);
  };
  Dispatch d = w->host.dispatch(text ? text.get() : "null", page_uri(w), respond);
  switch (d.kind) {
    case Dispatch::Kind::Pending:
      // Nothing of pending may be touched from here on: the worker's answer may already have been
      // sent and the object freed.
      return TRUE;
    case Dispatch::Kind::Shell: {
      // With exceptions off, bad JSON parses to a discarded value, which is not an object and so
      // becomes an empty one. The operations can then rely on args being an object.
      nlohmann::json args = nlohmann::json::parse(d.args_json, nullptr, false);
      if (!args.is_object()) args = nlohmann::json::object();
      // The dialog operations run a nested main loop inside this call, so other handlers, this one
      // included, can run before it returns.
      send_reply(reply, js, shell_operation(w, d.operation, args));
      break;
    }
    case Dispatch::Kind::Reply:
      send_reply(reply, js, d.reply);
      break;
  }
  release(pending);
  // Tells WebKit that the reply is taken care of, whether it was already sent or is still to come.
  return TRUE;
}

// Only the application's own pages are shown; any other address is refused in the window.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  // FALSE leaves the other kinds of decision to WebKit's default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  auto* w = static_cast<Window*>(data);
  if (uri && std::string_view(uri).starts_with(w->host.settings.origin + "/")) return FALSE;
  w->host.log_info(std::string("navigation refused: ") + (uri ? uri : ""));
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// ---- files dragged onto the page ----
// Drags that carry files are the window's: the page is told where they are and which paths were
// dropped (positions in physical pixels). Other drags (text inside the page) stay the web view's.

bool carries_files(GdkDragContext* context) {
  // The list belongs to the drag context and is only read; each atom name is a fresh string, which
  // GText frees.
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
    GText name{gdk_atom_name(GDK_POINTER_TO_ATOM(t->data))};
    if (name && std::string_view(name.get()) == "text/uri-list") return true;
  }
  return false;
}

// Scales widget coordinates to physical pixels: (10, 20) at scale 2 becomes (20, 40).
nlohmann::json position(GtkWidget* widget, int x, int y) {
  int scale = gtk_widget_get_scale_factor(widget);
  return {{"x", x * scale}, {"y", y * scale}};
}

gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, int x, int y, guint time, gpointer data) {
  // FALSE lets the web view's own handler deal with the drag.
  if (!carries_files(context)) return FALSE;
  auto* w = static_cast<Window*>(data);
  // Motion comes many times in one drag, so the flag keeps drag-enter to one event. Its paths are
  // empty because the file names are only requested at the drop.
  if (!w->dragging) {
    w->dragging = true;
    w->host.emit("drag-enter", nlohmann::json{{"paths", nlohmann::json::array()}, {"position", position(widget, x, y)}}.dump());
  }
  w->host.emit("drag-over", nlohmann::json{{"position", position(widget, x, y)}}.dump());
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

void on_drag_leave(GtkWidget*, GdkDragContext* context, guint, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (!carries_files(context) || !w->dragging) return;
  // GTK sends a leave just before a drop: the page hears of the leave only when no drop follows.
  g_idle_add(
      [](gpointer p) -> gboolean {
        auto* win = static_cast<Window*>(p);
        // When this idle callback runs, a drop that followed has either set dropping or, if its
        // data has already come, cleared dragging. Both cases keep the leave event from the page.
        if (win->dragging && !win->dropping) {
          win->dragging = false;
          win->host.emit("drag-leave", "null");
        }
        return G_SOURCE_REMOVE;
      },
      w);
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, int x, int y, guint time, gpointer data) {
  if (!carries_files(context)) return FALSE;
  auto* w = static_cast<Window*>(data);
  // Set before the data is requested, since on_drag_data_received ignores data that arrives
  // without it. The position is stored because that handler does not use its own coordinates.
  w->dropping = true;
  w->drop_x = x;
  w->drop_y = y;
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
  return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, int, int, GtkSelectionData* selection, guint,
                           guint time, gpointer data) {
  auto* w = static_cast<Window*>(data);
  // Data that did not come from a file drop passes on to the web view untouched.
  if (!w->dropping) return;
  w->dropping = false;
  w->dragging = false;
  nlohmann::json paths = nlohmann::json::array();
  if (char** uris = gtk_selection_data_get_uris(selection)) {
    for (char** u = uris; *u; ++u) {
      // The conversion decodes percent escapes, so "a%20b.pdf" gives "a b.pdf". A URI that names
      // no local file gives null and is left out; the list may end up empty and the event is still
      // sent.
      if (GText path{g_filename_from_uri(*u, nullptr, nullptr)}) paths.push_back(std::string(path.get()));
    }
    g_strfreev(uris);
  }
  w->host.emit("drag-drop", nlohmann::json{{"paths", paths}, {"position", position(widget, w->drop_x, w->drop_y)}}.dump());
  // TRUE reports success and FALSE tells the source not to delete its data, so the dropped files
  // stay where they are.
  gtk_drag_finish(context, TRUE, FALSE, time);
  // Stops the signal here, otherwise the web view's default handler would process the same drop
  // again.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  const char* uri = webkit_web_view_get_uri(view);
  static_cast<Window*>(data)->host.log_info(std::string("page loaded: ") + (uri ? uri : ""));
}

// The page's own process ended under the window (it crashed, or the system took its memory back): a blank
// view would stay, dead to every click. The window loads the page again by itself; what was typed lives on in
// its drafts and protected copies, offered back once the page is up. A page that ends again within a minute
// is left as it is, so that a page that cannot run does not reload without end.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* w = static_cast<Window*>(data);
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                                                                         : "was ended";
  // A process ended through WebKit's own API was ended on purpose, so it is only logged.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
    w->host.log_info(std::string("page process ") + why);
    return;
  }
  const gint64 now = g_get_monotonic_time();
  // After a reload at 100 s, an end at 130 s is left alone and one at 170 s loads the page again.
  // The test against 0 is needed because no reload has happened yet, and the monotonic clock
  // itself may still be under a minute.
  if (w->revived_at != 0 && now - w->revived_at < 60 * G_USEC_PER_SEC) {
    w->host.log_info(std::string("page process ") + why + " again within a minute: the page is not loaded again");
    return;
  }
  w->revived_at = now;
  w->host.log_info(std::string("page process ") + why + ": the page is loaded again");
  // Loads the start address, not the address the page was showing when it ended.
  webkit_web_view_load_uri(view, w->host.settings.start_uri.c_str());
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  // TRUE stops GTK's default handler, which would destroy the window. A true answer from the host
  // therefore keeps the window open.
  return w->host.close_requested() ? TRUE : FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  w->fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  w->focused = (event->new_window_state & GDK_WINDOW_STATE_FOCUSED) != 0;
  return FALSE;
}

}  // namespace
}  // namespace qv::platform

using qv::platform::Window;
using qv::platform::WindowHost;

// Unlike gtk_init, the check returns false when no display can be opened and does not end the
// process. C linkage and default visibility export the plain name.
extern "C" __attribute__((visibility("default"))) bool qv_window_init_display(int* argc, char*** argv) {
  return gtk_init_check(argc, argv);
}

// Needs no main window, so it can be shown before qv_window_run. It has no parent to stay in front
// of, hence keep-above, and it blocks until answered.
extern "C" __attribute__((visibility("default"))) void qv_window_message_box(const char* title, const char* message) {
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "%s",
                                             message);
  gtk_window_set_title(GTK_WINDOW(dialog), title);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_window_present(GTK_WINDOW(dialog));
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

extern "C" __attribute__((visibility("default"))) int qv_window_run(WindowHost* host) {
  using namespace qv::platform;
  Window w{*host};
  const auto& cfg = host->settings;
  // Read before any page runs, because window.set_theme later overwrites this same setting.
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &w.system_prefers_dark, nullptr);

  WebKitWebContext* web = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(web, cfg.scheme.c_str(), serve_scheme, &w, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  // Pages of the scheme count as a secure context, and the next call lets cross-origin requests
  // reach the scheme under the CORS rules.
  webkit_security_manager_register_uri_scheme_as_secure(security, cfg.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, cfg.scheme.c_str());

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string allowed = cfg.scheme + "://*/*";
  const char* allow[] = {allowed.c_str(), nullptr};
  WebKitUserScript* marker = webkit_user_script_new(
      "window.__QUENTROVIA_SHELL__ = \"window\";", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, marker);
  webkit_user_script_unref(marker);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "quentrovia", nullptr);
  // The detail after "::" must equal the handler name registered above, or on_message is never
  // called.
  g_signal_connect(content, "script-message-with-reply-received::quentrovia", G_CALLBACK(on_message), &w);

  // Both properties can be set only at construction, so the context and the content manager have
  // to exist before the view.
  w.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", content,
                                        nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(w.view);
  // The web inspector comes with development builds only, never through a switch of the environment.
#ifdef NDEBUG
  webkit_settings_set_enable_developer_extras(settings, FALSE);
#else
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  g_signal_connect(w.view, "decide-policy", G_CALLBACK(on_decide_policy), &w);
  g_signal_connect(w.view, "load-changed", G_CALLBACK(on_load_changed), &w);
  g_signal_connect(w.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &w);
  g_signal_connect(w.view, "drag-motion", G_CALLBACK(on_drag_motion), &w);
  g_signal_connect(w.view, "drag-leave", G_CALLBACK(on_drag_leave), &w);
  g_signal_connect(w.view, "drag-drop", G_CALLBACK(on_drag_drop), &w);
  g_signal_connect(w.view, "drag-data-received", G_CALLBACK(on_drag_data_received), &w);

  WebKitWebView* view = w.view;
  Window* self = &w;
  // Runs a task on the main thread, at once when already there. The task is moved to the heap and
  // deleted after its run.
  host->post_main = [](std::function<void()> task) {
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          (*static_cast<std::function<void()>*>(p))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)), [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  };
  host->save_file = [self](const SaveFileRequest& request) { return save_file(self, request); };
  host->attach_page([view](std::string script) { post_script(view, std::move(script)); });

  w.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(w.window, cfg.label.c_str());
  gtk_window_set_title(GTK_WINDOW(w.window), cfg.title.c_str());
  // Never larger than the work area of the screen: where the window cannot be maximised (no window
  // manager, a small screen) its bottom would otherwise fall off the screen.
  int width = cfg.width, height = cfg.height;
  if (GdkDisplay* display = gdk_display_get_default()) {
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // Some displays, Wayland ones among them, report no primary monitor; the first one is used
    // then. A configured 1400 by 900 on a work area of 1280 by 760 opens at 1280 by 760, and an
    // empty work area changes nothing.
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (monitor) {
      GdkRectangle area{};
      gdk_monitor_get_workarea(monitor, &area);
      if (area.width > 0) width = std::min(width, area.width);
      if (area.height > 0) height = std::min(height, area.height);
    }
  }
  gtk_window_set_default_size(GTK_WINDOW(w.window), width, height);
  GdkGeometry hints{};
  hints.min_width = cfg.min_width;
  hints.min_height = cfg.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(w.window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(GTK_WINDOW(w.window), cfg.resizable);
  gtk_window_set_decorated(GTK_WINDOW(w.window), cfg.decorations);
  if (cfg.maximized) gtk_window_maximize(GTK_WINDOW(w.window));
  gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(w.view));
  g_signal_connect(w.window, "delete-event", G_CALLBACK(on_delete), &w);
  g_signal_connect(w.window, "window-state-event", G_CALLBACK(on_window_state), &w);
  // Makes gtk_main return once the window is gone, which lets qv_window_run go on to its clean-up.
  g_signal_connect(w.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GtkWidget* toplevel = w.window;
  // Always from the main loop, never inside the handler that asked (the close guard itself may ask).
  host->request_close = [toplevel] {
    g_idle_add(
        [](gpointer p) -> gboolean {
          // Acts like the user's own close: it raises delete-event, so on_delete asks the host
          // again and the window may stay open.
          gtk_window_close(GTK_WINDOW(p));
          return G_SOURCE_REMOVE;
        },
        toplevel);
  };

  webkit_web_view_load_uri(w.view, cfg.start_uri.c_str());
  gtk_widget_show_all(w.window);
  // Key presses reach the page without a first click in it.
  gtk_widget_grab_focus(GTK_WIDGET(w.view));
  host->log_info("window " + cfg.label + " opened");

  gtk_main();

  // The host outlives this call, while its callbacks capture the window, the view and the local
  // Window. They are emptied before those pointers lose their meaning.
  host->request_close = {};
  host->attach_page({});
  host->save_file = {};
  host->post_main = {};
  // Drops the reference from webkit_user_content_manager_new; the view took one of its own.
  g_object_unref(content);
  return 0;
}
