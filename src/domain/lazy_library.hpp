#pragma once
// A system library that only some work needs, opened on that work's first use instead of at every start:
// `dlopen` by its soname (written at build time from the library the build found, QV_SONAME_*), resolved once
// per process, from any thread. A library or a function that cannot be had is logged once, and `api()` answers
// none: the caller's service then answers that it is unavailable, as a module's does
// (platform/modules/module_loader.hpp).
//
// A user names the functions it calls once, in a list; the table holds one member per name, each resolved by
// its own name:
//
//   #define QV_ARGON2_FUNCTIONS(X) X(argon2_hash) X(argon2id_hash_raw)
//   struct Argon2 { QV_LAZY_TABLE(QV_ARGON2_FUNCTIONS) };
//   const Argon2* argon2() { static qv::LazyApi<Argon2> api(QV_SONAME_ARGON2, "Argon2"); return api.get(); }

#include <mutex>
#include <string>

namespace qv {

class LazyLibrary {
 public:
  LazyLibrary(const char* soname, const char* label) : soname_(soname), label_(label) {}
  LazyLibrary(const LazyLibrary&) = delete;
  LazyLibrary& operator=(const LazyLibrary&) = delete;

  // The address of the function `name`, or null (the library or the function is missing, logged).
  void* find(const char* name);
  template <class F>
  bool resolve(F*& out, const char* name) {
    out = reinterpret_cast<F*>(find(name));
    return out != nullptr;
  }
  // "<label> indisponible : <reason>" once a resolution failed; empty before.
  const std::string& failure() const { return failure_; }

 private:
  void* open();
  const char* soname_;
  const char* label_;
  std::once_flag opened_;
  void* handle_ = nullptr;
  std::string failure_;
};

// The table of one library's functions, filled on the first call of `get()`: none when any is missing.
template <class Table>
class LazyApi {
 public:
  LazyApi(const char* soname, const char* label) : library_(soname, label) {}
  const Table* get() {
    std::call_once(once_, [this] { ready_ = table_.resolve(library_); });
    return ready_ ? &table_ : nullptr;
  }
  const std::string& failure() const { return library_.failure(); }

 private:
  LazyLibrary library_;
  std::once_flag once_;
  Table table_{};
  bool ready_ = false;
};

// The table of type `Table`, one per process: each table type is opened from one library.
template <class Table>
const Table* lazy_table(const char* soname, const char* label) {
  static LazyApi<Table> api(soname, label);
  return api.get();
}

}  // namespace qv

// A member named as the function, of its pointer type.
#define QV_LAZY_FUNCTION(name) decltype(&::name) name = nullptr
// Resolves members named as their functions; true when all are there. The name is expanded first, so that a
// library that renames its functions by version (ICU's u_charType is u_charType_72) is asked for the real one.
#define QV_LAZY_RESOLVE(library, name) QV_LAZY_RESOLVE_EXPANDED(library, name)
#define QV_LAZY_RESOLVE_EXPANDED(library, name) (library).resolve(this->name, #name)
// A table's members and its `resolve`, from a list macro that calls its argument once per function name.
#define QV_LAZY_TABLE(functions)                  \
  functions(QV_LAZY_TABLE_MEMBER)                 \
  bool resolve(::qv::LazyLibrary& library) {      \
    return true functions(QV_LAZY_TABLE_RESOLVE); \
  }
#define QV_LAZY_TABLE_MEMBER(name) QV_LAZY_FUNCTION(name);
#define QV_LAZY_TABLE_RESOLVE(name) &&QV_LAZY_RESOLVE(library, name)
