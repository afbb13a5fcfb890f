// quentrovia-studio: the desktop application, or its `serve` and `ipc` fronts.

#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app.hpp"
#include "lib/app_state.hpp"
#include "lib/ipc_front.hpp"
#include "lib/runtime.hpp"

namespace {

struct Options {
  std::string front = "window";
  bool legacy = false;
  int port = 0;
};

int usage() {
  std::cerr << "Usage : quentrovia-studio [ipc | serve [--port N]] [--legacy-migration]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  std::vector<std::string_view> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    auto a = args[i];
    if (a == "--legacy-migration") {
      opt.legacy = true;
    } else if (a == "ipc" || a == "serve") {
      opt.front = std::string(a);
    } else if (a == "--port" && i + 1 < args.size()) {
      opt.port = std::atoi(std::string(args[++i]).c_str());
    } else {
      return usage();
    }
  }

  qv::Runtime runtime(4);
  qv::AppState state;
  qv::App app;
  app.runtime = &runtime;
  app.state = &state;
  app.legacy_mode = opt.legacy;

  if (opt.front == "ipc") return qv::run_ipc(app, std::cin, std::cout);

  std::cerr << "Quentrovia Studio : la fenêtre et le mode serve ne sont pas encore disponibles dans cette version. "
               "Utilisez « quentrovia-studio ipc ».\n";
  return 1;
}
