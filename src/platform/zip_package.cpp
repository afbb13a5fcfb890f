/*
 * Reads and writes ZIP archives through a table of libzip functions that may be absent, so
 * ZipReader::open and write_zip_entries test for it before anything calls z(). Reading an entry
 * goes through stream, which inflates it chunk by chunk; read adds a size limit, and
 * read_zip_entries applies that to each entry in turn. Writing builds the archive in a memory
 * source, closes it to produce the bytes, then reads them back. Failures come back as an empty
 * optional or a ZipReadError, and the deleters release handles on early returns.
 */
#include "platform/zip_package.hpp"

#include <array>
#include <memory>
#include <new>

#include "platform/libraries/zip.hpp"

namespace qv::platform {
namespace {

// The library's functions, once an archive exists (its open or its writing checked that they are there).
const ZipLibrary& z() { return *zip_library(); }

// Covers the paths that leave before zip_close succeeds; zip_discard drops pending changes without
// writing them.
struct ArchiveDiscarder {
  void operator()(zip_t* archive) const { z().zip_discard(archive); }
};
struct SourceCloser {
  void operator()(zip_source_t* s) const { z().zip_source_free(s); }
};
struct EntryCloser {
  void operator()(zip_file_t* f) const { z().zip_fclose(f); }
};

// The first DOS date, 1980-01-01, at 00:00:00.
constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
constexpr zip_uint16_t kDosTime = 0;

}  // namespace

void ZipReader::Discard::operator()(::zip* archive) const { z().zip_discard(archive); }

ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

std::optional<ZipReader> ZipReader::open(std::span<const std::uint8_t> bytes, bool check_consistency) {
  if (!zip_library()) return std::nullopt;
  zip_error_t error;
  z().zip_error_init(&error);
  // The 0 tells libzip not to free the bytes; it does not copy them either, so every later read
  // goes to the caller's buffer.
  zip_source_t* source = z().zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!source) {
    z().zip_error_fini(&error);
    return std::nullopt;
  }
  zip_t* archive = z().zip_open_from_source(source, ZIP_RDONLY | (check_consistency ? ZIP_CHECKCONS : 0), &error);
  z().zip_error_fini(&error);
  if (!archive) {
    // A failed open leaves the source to its creator.
    z().zip_source_free(source);
    return std::nullopt;
  }
  // A successful open takes over the source, so discarding the archive later frees it too.
  return ZipReader(archive);
}

std::optional<std::uint64_t> ZipReader::entry_count() const {
  const zip_int64_t count = z().zip_get_num_entries(archive_.get(), 0);
  if (count < 0) return std::nullopt;
  return static_cast<std::uint64_t>(count);
}

std::optional<std::string> ZipReader::name(std::uint64_t index, bool guess_encoding) const {
  const char* raw = z().zip_get_name(archive_.get(), index, guess_encoding ? ZIP_FL_ENC_GUESS : ZIP_FL_ENC_RAW);
  if (!raw) return std::nullopt;
  return std::string(raw);
}

std::optional<std::uint64_t> ZipReader::find(std::string_view name) const {
  // A string_view need not end in a zero byte, so a temporary string supplies one and lives until
  // the call returns. The raw flag compares the name with the stored bytes, without converting
  // them.
  const zip_int64_t index = z().zip_name_locate(archive_.get(), std::string(name).c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) return std::nullopt;
  return static_cast<std::uint64_t>(index);
}

std::optional<std::uint64_t> ZipReader::declared_size(std::uint64_t index) const {
  zip_stat_t stat;
  z().zip_stat_init(&stat);
  // The call can succeed without knowing the size, so the valid bit is tested before stat.size is
  // used.
  if (z().zip_stat_index(archive_.get(), index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) return std::nullopt;
  return stat.size;
}

std::optional<std::uint32_t> ZipReader::unix_mode(std::uint64_t index) const {
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (z().zip_file_get_external_attributes(archive_.get(), index, 0, &opsys, &attributes) != 0) return std::nullopt;
  // Unix archives keep the file mode in the upper 16 bits: attributes 0x81A40000 give 0x81A4,
  // octal 100644, a regular file with mode 644.
  return opsys == ZIP_OPSYS_UNIX ? attributes >> 16 : 0;
}

bool ZipReader::can_open(std::uint64_t index) const {
  // The temporary closes the entry again at once. This shows that the entry opens, not that its
  // data inflates.
  return std::unique_ptr<zip_file_t, EntryCloser>(z().zip_fopen_index(archive_.get(), index, 0)) != nullptr;
}

// The buffer is reused, so a chunk is valid only during its sink call. A read of zero bytes marks
// the end of the entry. An error can follow chunks already delivered, so a sink's output is
// complete only when this succeeds.
std::expected<void, ZipReadError> ZipReader::stream(
    std::uint64_t index, const std::function<bool(std::span<const char>)>& sink) const {
  std::unique_ptr<zip_file_t, EntryCloser> entry(z().zip_fopen_index(archive_.get(), index, 0));
  if (!entry) return std::unexpected(ZipReadError::kUnopenable);
  std::array<char, 65536> buffer{};
  while (true) {
    const zip_int64_t got = z().zip_fread(entry.get(), buffer.data(), buffer.size());
    if (got < 0) return std::unexpected(ZipReadError::kUnreadable);
    if (got == 0) return {};
    if (!sink(std::span<const char>(buffer.data(), static_cast<std::size_t>(got)))) {
      return std::unexpected(ZipReadError::kStopped);
    }
  }
}

std::expected<std::string, ZipReadError> ZipReader::read(std::uint64_t index, std::size_t max_bytes) const {
  std::string content;
  bool too_large = false;
  bool out_of_memory = false;
  auto streamed = stream(index, [&](std::span<const char> chunk) {
    // Checked before appending, so content never grows past the limit: with max_bytes 10 and 8
    // bytes held, a chunk of 3 is refused, while a chunk of 2 still fits.
    if (content.size() + chunk.size() > max_bytes) {
      too_large = true;
      return false;
    }
    try {
      content.append(chunk.data(), chunk.size());
    } catch (const std::bad_alloc&) {
      out_of_memory = true;
      return false;
    }
    return true;
  });
  // Both flags are tested first because stream reports either case merely as kStopped.
  if (too_large) return std::unexpected(ZipReadError::kTooLarge);
  if (out_of_memory) return std::unexpected(ZipReadError::kUnreadable);
  if (!streamed) return std::unexpected(streamed.error());
  return content;
}

// One unreadable name or entry voids the whole result, so a caller never gets a partial list. The
// limit applies to each entry, not to their total.
std::optional<std::vector<ZipEntry>> read_zip_entries(std::span<const std::uint8_t> bytes,
                                                      std::size_t max_entry_bytes) {
  auto reader = ZipReader::open(bytes);
  if (!reader) return std::nullopt;
  const auto count = reader->entry_count();
  if (!count) return std::nullopt;
  std::vector<ZipEntry> out;
  out.reserve(static_cast<std::size_t>(*count));
  for (std::uint64_t i = 0; i < *count; ++i) {
    auto name = reader->name(i);
    if (!name) return std::nullopt;
    auto content = reader->read(i, max_entry_bytes);
    if (!content) return std::nullopt;
    out.push_back({std::move(*name), std::move(*content)});
  }
  return out;
}

std::optional<std::vector<ZipEntry>> read_zip_entries(std::string_view archive, std::size_t max_entry_bytes) {
  return read_zip_entries(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size()),
      max_entry_bytes);
}

std::optional<std::string> write_zip_entries(std::span<const ZipEntry> entries) {
  if (!zip_library()) return std::nullopt;
  zip_error_t error;
  z().zip_error_init(&error);
  std::unique_ptr<zip_source_t, SourceCloser> buffer(z().zip_source_buffer_create(nullptr, 0, 0, &error));
  z().zip_error_fini(&error);
  if (!buffer) return std::nullopt;
  // The archive and its source both hold a reference, so the bytes can be read once the archive is closed.
  z().zip_source_keep(buffer.get());
  z().zip_error_init(&error);
  std::unique_ptr<zip_t, ArchiveDiscarder> archive(z().zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error));
  z().zip_error_fini(&error);
  if (!archive) {
    // Drops the extra reference that the archive would have taken over; the unique_ptr drops the
    // other one.
    z().zip_source_free(buffer.get());
    return std::nullopt;
  }
  for (const auto& e : entries) {
    // The bytes are borrowed, not copied, and libzip reads them when the archive is closed, so the
    // entries must stay unchanged until then.
    zip_source_t* data = z().zip_source_buffer(archive.get(), e.bytes.data(), e.bytes.size(), 0);
    if (!data) return std::nullopt;
    const zip_int64_t index = z().zip_file_add(archive.get(), e.name.c_str(), data, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // Only a successful add passes the source to the archive; after a failure it still belongs
      // to this function.
      z().zip_source_free(data);
      return std::nullopt;
    }
    const auto i = static_cast<zip_uint64_t>(index);
    if (z().zip_set_file_compression(archive.get(), i, ZIP_CM_DEFLATE, 0) != 0 ||
        z().zip_file_set_dostime(archive.get(), i, kDosTime, kDosDate, 0) != 0 ||
        z().zip_file_set_external_attributes(archive.get(), i, 0, ZIP_OPSYS_DOS, 0) != 0) {
      return std::nullopt;
    }
  }
  // Compression and writing happen here. Success frees the archive, so the pointer is then
  // released to prevent a second free; after a failure the discarder still has to free it.
  if (z().zip_close(archive.get()) != 0) return std::nullopt;
  (void)archive.release();

  zip_source_t* src = buffer.get();
  zip_stat_t st;
  z().zip_stat_init(&st);
  // The close has committed the finished archive to the source, so its size is now known; the
  // source must be opened before it is read.
  if (z().zip_source_stat(src, &st) != 0 || (st.valid & ZIP_STAT_SIZE) == 0 || z().zip_source_open(src) != 0) {
    return std::nullopt;
  }
  std::string bytes(static_cast<std::size_t>(st.size), '\0');
  const zip_int64_t got = z().zip_source_read(src, bytes.data(), bytes.size());
  z().zip_source_close(src);
  // The string was filled with zeros beforehand, so a short read would leave a false tail;
  // anything but the full size is a failure.
  if (got < 0 || static_cast<std::size_t>(got) != bytes.size()) return std::nullopt;
  return bytes;
}

}  // namespace qv::platform
