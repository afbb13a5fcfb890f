#pragma once
// The heavy stacks the program needs only for some commands (OCR and PDF drawing, the keyring, HTTP, PDF
// reading and writing) live in modules of our own, opened on first use: a start that never uses them does not
// pay the dynamic loader's work on their dozens of libraries. Each module has one C entry point that hands out
// an object of an abstract interface declared in platform/ (only standard and our own header-only types cross).
//
// A module is looked for beside the library that holds this code (the build tree, where the programs and
// the project's libraries sit together), beside the program, then in lib/quentrovia-studio beside bin/ (the
// installed layout).

#include <string>

namespace qv::platform {

// The module's entry point, or null with a description of why (for the log) in `error`.
void* open_module_entry(const char* file_name, const char* entry_name, std::string& error);

// An entry point resolved once per process: the first caller opens the module, every caller (any thread)
// gets the same answer, and a module that cannot be loaded is not tried again.
template <class Entry>
struct ModuleEntry {
  Entry entry = nullptr;
  std::string error;  // why `entry` is null

  static ModuleEntry load(const char* file_name, const char* entry_name) {
    ModuleEntry out;
    out.entry = reinterpret_cast<Entry>(open_module_entry(file_name, entry_name, out.error));
    return out;
  }
};

}  // namespace qv::platform
