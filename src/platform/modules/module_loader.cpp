#include "platform/modules/module_loader.hpp"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "domain/log.hpp"

namespace qv::platform {
namespace {

constexpr std::string_view kLogTarget = "quentrovia_studio_lib::modules";

// The folder of the object that holds this function: libqv_core.so, or the program itself when it is
// linked whole.
std::filesystem::path own_folder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&own_folder), &info) == 0 || info.dli_fname == nullptr) return {};
  std::error_code ec;
  auto path = std::filesystem::canonical(info.dli_fname, ec);
  return ec ? std::filesystem::path() : path.parent_path();
}

}  // namespace

void* open_module_entry(const char* file_name, const char* entry_name, std::string& error) {
  std::vector<std::filesystem::path> folders;
  if (auto own = own_folder(); !own.empty()) folders.push_back(own);
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    folders.push_back(exe.parent_path());
    folders.push_back(exe.parent_path().parent_path() / "lib" / "quentrovia-studio");
  }
  error.clear();
  for (std::size_t i = 0; i < folders.size(); ++i) {
    bool seen = false;
    for (std::size_t j = 0; j < i; ++j) seen = seen || folders[j] == folders[i];
    const auto path = folders[i] / file_name;
    if (seen || !std::filesystem::exists(path, ec)) continue;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = dlerror();
      error = why ? why : path.string();
      continue;
    }
    void* entry = dlsym(handle, entry_name);
    if (entry == nullptr) {
      error = path.string() + ": " + entry_name + " missing";
      dlclose(handle);
      continue;
    }
    return entry;  // nothing logged: a command's own log stays what it was before the stacks moved out
  }
  if (error.empty()) error = std::string(file_name) + " not found";
  log::get(kLogTarget)->error("Module unavailable: {}", error);
  return nullptr;
}

}  // namespace qv::platform
