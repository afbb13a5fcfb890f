#pragma once
// ZIP archives held in memory (workbooks, map layers, update packages): a reader that goes entry by entry
// and counts the bytes actually inflated, never the sizes the archive declares; every entry read in archive
// order; and a package written from entries in the order given, each deflated at the default level, dated
// 1980-01-01 00:00:00, with no permissions and no large-file mark.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct zip;

namespace qv::platform {

enum class ZipReadError {
  kUnopenable,  // the entry cannot be opened (damaged header, unknown method, encryption)
  kUnreadable,  // inflating failed part-way, or memory ran out
  kTooLarge,    // more bytes inflated than the caller allows
  kStopped,     // the caller's sink asked to stop
};

class ZipReader {
 public:
  // None when the bytes are not a readable archive; `check_consistency` also refuses an archive whose
  // local headers disagree with its central directory. The bytes must outlive the reader.
  static std::optional<ZipReader> open(std::span<const std::uint8_t> bytes, bool check_consistency = false);

  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;
  ~ZipReader();

  std::optional<std::uint64_t> entry_count() const;
  // The name as stored; `guess_encoding` turns a legacy code-page name into UTF-8.
  std::optional<std::string> name(std::uint64_t index, bool guess_encoding = false) const;
  std::optional<std::uint64_t> find(std::string_view name) const;
  std::optional<std::uint64_t> declared_size(std::uint64_t index) const;
  // The Unix mode bits an archive made on Unix carries, 0 for any other system; none when unreadable.
  std::optional<std::uint32_t> unix_mode(std::uint64_t index) const;
  bool can_open(std::uint64_t index) const;

  // The entry's bytes in chunks; `sink` answers false to stop.
  std::expected<void, ZipReadError> stream(std::uint64_t index,
                                           const std::function<bool(std::span<const char>)>& sink) const;
  // The whole entry, refused past `max_bytes` inflated bytes.
  std::expected<std::string, ZipReadError> read(std::uint64_t index, std::size_t max_bytes) const;

 private:
  struct Discard {
    void operator()(::zip* archive) const;
  };
  explicit ZipReader(::zip* archive) : archive_(archive) {}
  std::unique_ptr<::zip, Discard> archive_;
};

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
