#pragma once
// The files compiled into the program at build time. For each namespace given to qv_embed_files
// (cmake/modules.cmake), cmake/embed.cmake writes that namespace's table, `files()`; the code that reads a
// table declares it beside its use:
//
//   namespace qv::ite::embedded { std::span<const EmbeddedFile> files(); }
//   const std::string_view pdf = embedded_file(embedded::files(), "maintenance_template.pdf");

#include <span>
#include <string_view>

namespace qv {

struct EmbeddedFile {
  std::string_view name;
  std::string_view data;
};

// The bytes of the file of that name in `table`; empty when the table holds none.
inline std::string_view embedded_file(std::span<const EmbeddedFile> table, std::string_view name) {
  for (const EmbeddedFile& f : table)
    if (f.name == name) return f.data;
  return {};
}

}  // namespace qv
