#include "startup/serve_library.hpp"

namespace qv::startup {

// Opened on the first sign-in, not at setup: a start that never signs in does not load the HTTP stack.
std::expected<std::unique_ptr<cloud::LoopbackHttp>, std::string> open_sign_in_http() {
#ifdef QV_SERVE_LINKED
  return std::unique_ptr<cloud::LoopbackHttp>(qv_open_sign_in_http());
#else
  static const auto module =
      platform::ModuleEntry<decltype(&qv_open_sign_in_http)>::load(kServeLibrary, "qv_open_sign_in_http");
  if (!module.entry) return std::unexpected(module.error);
  return std::unique_ptr<cloud::LoopbackHttp>(module.entry());
#endif
}

}  // namespace qv::startup
