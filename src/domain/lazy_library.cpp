#include "domain/lazy_library.hpp"

#include <dlfcn.h>

#include "domain/log.hpp"

namespace qv {
namespace {

constexpr std::string_view kLogTarget = "quentrovia_studio_lib::modules";

}  // namespace

void* LazyLibrary::open() {
  std::call_once(opened_, [this] {
    // RTLD_LOCAL: its names stay out of the program's scope, as a module's do.
    handle_ = ::dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      const char* why = ::dlerror();
      failure_ = std::string(label_) + " indisponible : " + (why ? why : soname_);
      log::get(kLogTarget)->error("{}", failure_);
    }
  });
  return handle_;
}

void* LazyLibrary::find(const char* name) {
  void* handle = open();
  if (!handle) return nullptr;
  void* address = ::dlsym(handle, name);
  if (!address) {
    // Called under the table's once: a second failure of the same library only adds to the log.
    failure_ = std::string(label_) + " indisponible : " + soname_ + " sans " + name;
    log::get(kLogTarget)->error("{}", failure_);
  }
  return address;
}

}  // namespace qv
