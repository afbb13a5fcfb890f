// Preloaded into the program by tests (LD_PRELOAD): the shared objects named in QV_TEST_MISSING_LIBRARIES cannot be
// opened, as on a workstation where they are not installed; any other goes through. The variable holds names
// separated by spaces, each a file name without its ".so" and version ("libzip" for libzip.so.4, "libqv_ocr" for
// a module opened by its path). The refusal is the loader's own: the error of a file that does not exist.

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using DlopenFn = void* (*)(const char*, int);

// The file name of `file` without its folders and from ".so" on.
std::string_view library_name(std::string_view file) {
  const auto slash = file.rfind('/');
  if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
  return file.substr(0, file.find(".so"));
}

bool missing(const char* file) {
  const char* names = std::getenv("QV_TEST_MISSING_LIBRARIES");
  if (file == nullptr || names == nullptr) return false;
  const std::string_view wanted = library_name(file);
  std::string_view rest(names);
  while (!rest.empty()) {
    const auto space = rest.find(' ');
    if (rest.substr(0, space) == wanted) return true;
    rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
  }
  return false;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void* dlopen(const char* file, int mode) {
  static const auto real = reinterpret_cast<DlopenFn>(::dlsym(RTLD_NEXT, "dlopen"));
  if (missing(file)) {
    const char* base = std::strrchr(file, '/');
    return real(("/nonexistent/" + std::string(base ? base + 1 : file)).c_str(), mode);
  }
  return real(file, mode);
}
