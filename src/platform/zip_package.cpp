#include "platform/zip_package.hpp"

#include <zip.h>

#include <array>
#include <memory>

namespace qv::platform {
namespace {

struct ArchiveDiscarder {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct SourceCloser {
  void operator()(zip_source_t* s) const { zip_source_free(s); }
};
struct EntryCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// The first DOS date, 1980-01-01, at 00:00:00.
constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
constexpr zip_uint16_t kDosTime = 0;

}  // namespace

std::optional<std::vector<ZipEntry>> read_zip_entries(std::span<const std::uint8_t> bytes,
                                                      std::size_t max_entry_bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!source) {
    zip_error_fini(&error);
    return std::nullopt;
  }
  std::unique_ptr<zip_t, ArchiveDiscarder> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  zip_error_fini(&error);
  if (!archive) {
    zip_source_free(source);
    return std::nullopt;
  }
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (count < 0) return std::nullopt;
  std::vector<ZipEntry> out;
  out.reserve(static_cast<std::size_t>(count));
  std::array<char, 65536> buffer{};
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (!name) return std::nullopt;
    std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), 0));
    if (!entry) return std::nullopt;
    ZipEntry e{name, {}};
    while (true) {
      const zip_int64_t got = zip_fread(entry.get(), buffer.data(), buffer.size());
      if (got < 0) return std::nullopt;
      if (got == 0) break;
      if (e.bytes.size() + static_cast<std::size_t>(got) > max_entry_bytes) return std::nullopt;
      e.bytes.append(buffer.data(), static_cast<std::size_t>(got));
    }
    out.push_back(std::move(e));
  }
  return out;
}

std::optional<std::vector<ZipEntry>> read_zip_entries(std::string_view archive, std::size_t max_entry_bytes) {
  return read_zip_entries(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size()),
      max_entry_bytes);
}

std::optional<std::string> write_zip_entries(std::span<const ZipEntry> entries) {
  zip_error_t error;
  zip_error_init(&error);
  std::unique_ptr<zip_source_t, SourceCloser> buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
  zip_error_fini(&error);
  if (!buffer) return std::nullopt;
  // The archive and its source both hold a reference, so the bytes can be read once the archive is closed.
  zip_source_keep(buffer.get());
  zip_error_init(&error);
  std::unique_ptr<zip_t, ArchiveDiscarder> archive(zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error));
  zip_error_fini(&error);
  if (!archive) {
    zip_source_free(buffer.get());
    return std::nullopt;
  }
  for (const auto& e : entries) {
    zip_source_t* data = zip_source_buffer(archive.get(), e.bytes.data(), e.bytes.size(), 0);
    if (!data) return std::nullopt;
    const zip_int64_t index = zip_file_add(archive.get(), e.name.c_str(), data, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(data);
      return std::nullopt;
    }
    const auto i = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive.get(), i, ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_dostime(archive.get(), i, kDosTime, kDosDate, 0) != 0 ||
        zip_file_set_external_attributes(archive.get(), i, 0, ZIP_OPSYS_DOS, 0) != 0) {
      return std::nullopt;
    }
  }
  if (zip_close(archive.get()) != 0) return std::nullopt;
  (void)archive.release();

  zip_source_t* src = buffer.get();
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_source_stat(src, &st) != 0 || (st.valid & ZIP_STAT_SIZE) == 0 || zip_source_open(src) != 0) {
    return std::nullopt;
  }
  std::string bytes(static_cast<std::size_t>(st.size), '\0');
  const zip_int64_t got = zip_source_read(src, bytes.data(), bytes.size());
  zip_source_close(src);
  if (got < 0 || static_cast<std::size_t>(got) != bytes.size()) return std::nullopt;
  return bytes;
}

}  // namespace qv::platform
