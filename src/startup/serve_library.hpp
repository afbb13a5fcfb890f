#pragma once
// libqv_serve.so: the `serve` front and the HTTP side of the sign-in's loopback listener, the program's only
// users of cpp-httplib (which brings libssl). They are opened on first use, as the modules are
// (platform/modules/module_loader.hpp), so that the ipc and window starts do not load them. Unlike a module,
// the library reaches the core through C++ calls; it does not link it but finds it in the process that opens
// it (the program, which holds the core and exports it, or a test linking libqv_core.so). The program
// reaches it through the two C entry points below only.

#include <expected>
#include <memory>
#include <string>

#include "app/app.hpp"
#include "cloud/account/sign_in_listener.hpp"
#include "platform/modules/module_loader.hpp"
#include "startup/config.hpp"

extern "C" {
// `quentrovia-studio serve`: binds 127.0.0.1 (`port` 0: a free one), writes the address on standard output and
// serves until SIGINT or SIGTERM (the caller blocks them in every thread) or the application's end; the exit
// status. `export_dir` as ServeOptions takes it.
int qv_serve_main(qv::App& app, const qv::startup::AppContext& context, int port, const std::string& export_dir);
// A loopback HTTP server bound to 127.0.0.1 on a free port, not serving yet; null when no port can be bound.
qv::cloud::LoopbackHttp* qv_open_sign_in_http();
}

namespace qv::startup {

inline constexpr const char* kServeLibrary = "libqv_serve.so";

// The serve front's entry, resolved once; null with the reason (logged) when the library cannot be loaded.
using ServeMain = decltype(&qv_serve_main);
const platform::ModuleEntry<ServeMain>& serve_entry();

// What start-up hands the account service as `Cloud::open_sign_in_http`.
std::expected<std::unique_ptr<cloud::LoopbackHttp>, std::string> open_sign_in_http();

}  // namespace qv::startup
