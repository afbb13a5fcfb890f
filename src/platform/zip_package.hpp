#pragma once
// ZIP packages held in memory (workbooks): every entry read in archive order, and a package written from
// entries in the order given, each deflated at the default level, dated 1980-01-01 00:00:00, with no
// permissions and no large-file mark.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qv::platform {

struct ZipEntry {
  std::string name;
  std::string bytes;
};

// Every entry in archive order; none when the bytes are not a readable archive or an entry inflates to more
// than `max_entry_bytes` (counted on the bytes actually read).
std::optional<std::vector<ZipEntry>> read_zip_entries(std::span<const std::uint8_t> archive,
                                                      std::size_t max_entry_bytes = std::size_t{256} << 20);
std::optional<std::vector<ZipEntry>> read_zip_entries(std::string_view archive,
                                                      std::size_t max_entry_bytes = std::size_t{256} << 20);

// The package of the entries, in their order; none when the archive cannot be written.
std::optional<std::string> write_zip_entries(std::span<const ZipEntry> entries);

}  // namespace qv::platform
