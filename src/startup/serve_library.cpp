#include "startup/serve_library.hpp"

namespace qv::startup {

// A build of static libraries links the library's files into the program instead (a library linking a static
// core would carry a second core).
const platform::ModuleEntry<ServeMain>& serve_entry() {
#ifdef QV_SERVE_LINKED
  static const platform::ModuleEntry<ServeMain> module{&qv_serve_main, {}};
#else
  static const auto module = platform::ModuleEntry<ServeMain>::load(kServeLibrary, "qv_serve_main");
#endif
  return module;
}

}  // namespace qv::startup
