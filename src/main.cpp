// quentrovia-studio: the desktop application, or its `serve` and `ipc` fronts.

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/sinks/stdout_sinks.h>

#include "commands/battery/bench.hpp"
#include "domain/log.hpp"
#include "app/app.hpp"
#include "startup/config.hpp"
#include "fronts/ipc_front.hpp"
#include "app/runtime.hpp"
#include "startup/serve_library.hpp"
#include "startup/setup.hpp"
#include "fronts/window.hpp"
#include "platform/files.hpp"
#include "database/sql/statement_owners.hpp"

namespace {

struct Options {
  std::string front = "window";
  bool legacy = false;
  int port = 0;
  std::string export_dir;  // serve: the folder every save and folder dialog answers
};

int usage() {
  std::cerr << "Usage : quentrovia-studio [ipc | serve [--port N] [--export-dir DIR]] [--legacy-migration]\n";
  return 2;
}

std::optional<Options> parse(int argc, char** argv) {
  Options opt;
  std::vector<std::string_view> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    auto a = args[i];
    if (a == "--legacy-migration") {
      opt.legacy = true;
    } else if ((a == "ipc" || a == "serve") && opt.front == "window") {
      opt.front = std::string(a);
    } else if (a == "--port" && opt.front == "serve" && i + 1 < args.size()) {
      char* end = nullptr;
      std::string value(args[++i]);
      long port = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || port < 1 || port > 65535) return std::nullopt;
      opt.port = static_cast<int>(port);
    } else if (a == "--export-dir" && opt.front == "serve" && opt.export_dir.empty() && i + 1 < args.size()) {
      opt.export_dir = std::string(args[++i]);
      if (opt.export_dir.empty()) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  return opt;
}

// The application context is built on a thread of its own with an 8 MiB stack.
qv::startup::AppContext build_context() {
  struct Job {
    std::optional<qv::startup::AppContext> context;
    std::string failure;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        try {
          j->context = qv::startup::generated_context(qv::startup::embedded());
        } catch (const std::exception& e) {
          j->failure = e.what();
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::cerr << "unable to create thread with 8MiB stack\n";
    std::exit(101);
  }
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::cerr << "application configuration could not be built: " << job.failure << "\n";
    std::exit(101);
  }
  return std::move(*job.context);
}

// The log file sits in the data directory's "logs"; without it records go to standard error only.
void init_logging(const std::string& front) {
  auto dir = qv::startup::resolve_data_dir();
  if (!dir) return;
  auto path = qv::startup::log_file_path(*dir);
  if (qv::platform::make_private_dir(*dir) || qv::platform::make_private_dir(path.parent_path())) return;
  try {
    // The ipc front's standard output carries the protocol, and serve's the address.
    spdlog::sink_ptr console;
    if (front == "window") {
      console = std::make_shared<spdlog::sinks::stdout_sink_mt>();
    } else {
      console = std::make_shared<spdlog::sinks::stderr_sink_mt>();
      console->set_level(spdlog::level::warn);
    }
    qv::log::init_file(path.string(), 2'000'000, console);
  } catch (const std::exception&) {
  }
}

// Before exec: every descriptor past the standard streams is closed in the new program (the listening socket
// first, which the new program binds again), but those a front hands over on purpose afterwards.
void close_on_exec_past_standard_streams() {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    int fd = -1;
    try {
      fd = std::stoi(entry.path().filename().string());
    } catch (const std::exception&) {
      continue;
    }
    if (fd > STDERR_FILENO) ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
  }
}

sigset_t stop_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef QV_SQL_OWNERS
  // Started by a test program, the program records its statements for it (a build with the tests only).
  qv::database::statement_owners::start_when_asked();
#endif
  auto parsed = parse(argc, argv);
  if (!parsed) return usage();
  const Options opt = *parsed;

  // The scripted fronts stop cleanly on SIGINT and SIGTERM. The signals are blocked before any thread
  // starts, so that every thread inherits the mask and none lets a signal end the process unfinished.
  if (opt.front != "window") {
    const sigset_t stop_signals = stop_signal_set();
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  }

  // Logging first, then the configuration, then the shell's display.
  init_logging(opt.front);
  const qv::startup::AppContext context = build_context();
  const bool display = opt.front == "window" && qv::fronts::init_display(argc, argv);

  qv::Runtime runtime(4);
  qv::App app;
  app.runtime = &runtime;
  app.legacy_mode = opt.legacy;

  const auto hooks = qv::startup::default_hooks();
  qv::startup::LocalServices services;
  if (auto ready = qv::startup::setup_local_services(app, services, hooks); !ready) {
    qv::log::get(qv::startup::kLogTarget)->error("Application startup failed: {}", ready.error());
    qv::fronts::show_startup_failure(qv::startup::kProductName, qv::startup::startup_failure_message(ready.error()),
                                    display);
    return 1;
  }

  // After an update installation: the new program replaces this process, with the same arguments (and, for
  // the ipc front, the same standard input and output). The close guard no longer holds "main" back. The
  // program's path is taken now: once the installation has renamed the new program over it, /proc/self/exe
  // would still name the old, replaced file.
  std::error_code self_error;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe", self_error).string();
  services.updates->restart = [argv, self, &app] {
    qv::startup::confirm_exit();
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    std::cout.flush();
    close_on_exec_past_standard_streams();
    if (app.before_restart) app.before_restart();
    if (!self.empty()) ::execv(self.c_str(), argv);
    qv::log::get(qv::startup::kLogTarget)->error("Restart after the update failed");
  };

  if (opt.front == "ipc") {
    // The stop signals end the reading of requests; the replies due are written and the runtime drained.
    const sigset_t stop_signals = stop_signal_set();
    const int stop_fd = signalfd(-1, &stop_signals, SFD_CLOEXEC);
    int rc = qv::run_ipc_fd(app, STDIN_FILENO, stop_fd, std::cout);
    runtime.drain();
    qv::commands::battery::end_bench_capture();
    if (stop_fd >= 0) close(stop_fd);
    return rc;
  }
  if (opt.front == "serve") {
    // The front and its HTTP stack are opened now: no other start loads them.
    const auto& serve = qv::startup::serve_entry();
    if (!serve.entry) {
      std::cerr << "Quentrovia Studio : le front serve est indisponible (" << serve.error << ").\n";
      return 1;
    }
    const int rc = serve.entry(app, context, opt.port, opt.export_dir);
    qv::commands::battery::end_bench_capture();
    return rc;
  }
  if (!display) {
    std::cerr << "Quentrovia Studio : aucun affichage graphique n’est disponible (DISPLAY ou WAYLAND_DISPLAY). "
                 "Lancez « quentrovia-studio serve » et ouvrez dans un navigateur l’adresse qu’il affiche.\n";
    return 1;
  }
  int rc = qv::fronts::run_window(app, context, hooks);
  runtime.drain();
  qv::commands::battery::end_bench_capture();
  return rc;
}
