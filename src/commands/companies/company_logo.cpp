#include "commands/companies/company_logo.hpp"

#include <unistd.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <new>

#include "cloud/sealed_object.hpp"
#include "commands/companies/logos_dir.hpp"
#include "database/sealed/protected_files.hpp"
#include "database/sealed/sealed_blob.hpp"
#include "domain/encoding.hpp"
#include "domain/file_cause.hpp"
#include "domain/helpers.hpp"
#include "guards/guards.hpp"
#include "guards/scope.hpp"
#include "platform/files.hpp"
#include "platform/libraries/png.hpp"
#include "platform/posix_file.hpp"

namespace qv::commands::companies {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;



bool is_lower_hex_digest(std::string_view hash) {
  if (hash.size() != 64) return false;
  for (char c : hash)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// ---------------------------------------------------------------------------------------------------------
// PNG decoding. libpng reports errors by longjmp: every setjmp below sits in a function whose own locals are
// plain values, and the objects that own memory live in the callers, which a longjmp never crosses.

// libpng's functions, once validate_logo_png checked that they are there.
const platform::PngLibrary& lib() { return *platform::png_library(); }

struct MemoryInput {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos;
};

void read_from_memory(png_structp png, png_bytep out, png_size_t n) {
  auto* in = static_cast<MemoryInput*>(lib().png_get_io_ptr(png));
  if (n > in->size - in->pos) lib().png_error(png, "truncated");
  std::memcpy(out, in->data + in->pos, n);
  in->pos += n;
}

// Quiet: the caller turns every failure into its own message.
void png_fail(png_structp png, png_const_charp) { lib().png_longjmp(png, 1); }
void png_warn(png_structp, png_const_charp) {}

class PngReader {
 public:
  PngReader() {
    png_ = lib().png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_warn);
    if (png_) info_ = lib().png_create_info_struct(png_);
  }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;
  ~PngReader() {
    if (png_) lib().png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
  }
  bool ok() const { return png_ && info_; }
  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

struct PngHeader {
  png_uint_32 width;
  png_uint_32 height;
  int bit_depth;
  int color_type;
};

bool read_png_header(png_structp png, png_infop info, MemoryInput* input, PngHeader* header) {
  if (setjmp(*lib().png_set_longjmp_fn(png, longjmp, sizeof(jmp_buf)))) return false;
  lib().png_set_read_fn(png, input, read_from_memory);
  // The size checks come after the header, so the codec's own ceiling on the sides must not answer first.
  lib().png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  lib().png_set_chunk_malloc_max(png, kLogoDecodeMemory);
  lib().png_read_info(png, info);
  int interlace = 0;
  lib().png_get_IHDR(png, info, &header->width, &header->height, &header->bit_depth, &header->color_type, &interlace,
               nullptr, nullptr);
  return true;
}

bool read_png_frame(png_structp png, png_infop info, png_bytepp rows, std::size_t row_bytes) {
  if (setjmp(*lib().png_set_longjmp_fn(png, longjmp, sizeof(jmp_buf)))) return false;
  lib().png_set_interlace_handling(png);
  lib().png_read_update_info(png, info);
  if (lib().png_get_rowbytes(png, info) != row_bytes) return false;
  lib().png_read_image(png, rows);
  return true;
}

std::uint32_t read_be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The sides of a sound header chunk (signature, then IHDR of 13 bytes with a matching CRC) that the codec
// refuses to take in: a zero side, or one beyond 2^31 - 1. Those are images of a wrong size, not files of
// another kind, and are answered as such.
bool header_has_side_out_of_range(std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (bytes.size() < 33 || std::memcmp(bytes.data(), kSignature, 8) != 0) return false;
  if (read_be32(&bytes[8]) != 13 || std::memcmp(&bytes[12], "IHDR", 4) != 0) return false;
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 12; i < 29; ++i) {
    crc ^= bytes[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  if ((crc ^ 0xFFFFFFFFu) != read_be32(&bytes[29])) return false;
  const std::uint32_t width = read_be32(&bytes[16]);
  const std::uint32_t height = read_be32(&bytes[20]);
  return width == 0 || height == 0 || width > PNG_UINT_31_MAX || height > PNG_UINT_31_MAX;
}

// Every chunk from the one after the signature to the end chunk, whole and with the checksum of its type and
// data. The codec checks a chunk's checksum only when it reads the chunk: never that of the last image data or of
// any chunk after it, and an ancillary chunk's only to skip it. Bytes after the end chunk are not the image's.
bool chunks_sound(std::span<const std::uint8_t> bytes) {
  std::size_t at = 8;
  for (;;) {
    if (bytes.size() < at || bytes.size() - at < 12) return false;
    const std::uint32_t length = read_be32(&bytes[at]);
    if (length > PNG_UINT_31_MAX || length > bytes.size() - at - 12) return false;
    const auto sum = ::crc32(::crc32(0L, Z_NULL, 0), &bytes[at + 4], static_cast<uInt>(length) + 4);
    if (static_cast<std::uint32_t>(sum) != read_be32(&bytes[at + 8 + length])) return false;
    const bool end = std::memcmp(&bytes[at + 4], "IEND", 4) == 0;
    at += 12 + std::size_t{length};
    if (end) return true;
  }
}

std::uint64_t samples_per_pixel(int color_type) {
  switch (color_type) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE:
      return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    case PNG_COLOR_TYPE_RGB:
      return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return 4;
  }
  return 4;
}

}  // namespace

Result<Bytes> read_company_logo(const fs::path& logos_dir, std::string_view hash) {
  if (!is_lower_hex_digest(hash)) return fail(AppError::validation(kLogoInvalidMessage));
  const fs::path file = logos_dir / (std::string(hash) + ".png");
  // A link or anything but a file in a logo's place is not the stored logo.
  if (const auto st = platform::entry_status(file); st && !st->regular()) {
    return fail(AppError::validation(kLogoIntegrityMessage));
  }
  Bytes bytes = TRY(database::read_sealed_object(file, kLogoMaxBytes));
  if (bytes.size() > kLogoMaxBytes || sha256_hex(bytes) != hash) return fail(AppError::validation(kLogoIntegrityMessage));
  return bytes;
}

Status validate_logo_png(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kLogoMaxBytes) return fail(AppError::validation(kLogoTooHeavyMessage));
  if (!platform::png_library()) return fail(AppError::storage(platform::kPngUnavailableMessage));
  PngReader reader;
  if (!reader.ok()) return fail(AppError::validation(kLogoNotPngMessage));
  MemoryInput input{bytes.data(), bytes.size(), 0};
  PngHeader header{};
  if (!read_png_header(reader.png(), reader.info(), &input, &header))
    return fail(AppError::validation(header_has_side_out_of_range(bytes) ? kLogoTooWideMessage : kLogoNotPngMessage));
  if (header.width < 1 || header.width > kLogoMaxSide || header.height < 1 || header.height > kLogoMaxSide)
    return fail(AppError::validation(kLogoTooWideMessage));
  const std::uint64_t row_bits =
      std::uint64_t{header.width} * samples_per_pixel(header.color_type) * static_cast<std::uint64_t>(header.bit_depth);
  const std::uint64_t row_bytes = (row_bits + 7) / 8;
  const std::uint64_t frame_bytes = row_bytes * header.height;
  if (frame_bytes > kLogoMaxFrameBytes) return fail(AppError::validation(kLogoTooLargeMessage));

  Bytes frame;
  std::vector<png_bytep> rows;
  try {
    frame.resize(static_cast<std::size_t>(frame_bytes));
    rows.resize(header.height);
  } catch (const std::bad_alloc&) {
    return fail(AppError::validation(kLogoTooLargeMessage));
  }
  for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = frame.data() + y * row_bytes;
  if (!read_png_frame(reader.png(), reader.info(), rows.data(), static_cast<std::size_t>(row_bytes)) ||
      !chunks_sound(bytes))
    return fail(AppError::validation(kLogoDamagedMessage));
  return {};
}

Result<std::string> company_logo(AppState& state, const App& app, std::string_view hash) {
  {
    TRY(guards::enter(state, {.connection = false}));
  }
  const fs::path dir = TRY(companies::company_logos_dir(app));
  const Bytes bytes = TRY(read_company_logo(dir, hash));
  return "data:image/png;base64," + base64_encode(bytes);
}

Result<std::string> import_company_logo(AppState& state, const App& app, const fs::path& path) {
  // The Store stays locked for the whole import.
  auto scope = TRY(guards::enter(state, {.writes = true, .connection = false}));

  // Only a regular file (the one a link names included), never a FIFO or device that could block or stream.
  auto bytes = platform::read_chosen_file(path, kLogoMaxBytes);
  if (!bytes) return fail(AppError::validation(kLogoUnreadableMessage));
  TRY(validate_logo_png(*bytes));
  const std::string hash = sha256_hex(*bytes);
  if (hash.empty()) return fail(AppError::validation(kLogoKeepMessage));

  const fs::path dir = TRY(companies::company_logos_dir(app));
  // A full disk or a data folder that cannot be written is said after the text (the folder is `dir`'s parent).
  std::error_code ec = platform::make_private_dir(dir);
  if (ec) return fail(AppError::validation(with_file_cause(kLogoKeepMessage, ec.value(), dir, FileFolder::Data)));

  const fs::path target = dir / (hash + ".png");
  if (fs::exists(fs::symlink_status(target, ec))) {
    TRY(read_company_logo(dir, hash));
    // An earlier import may have left it there under a refusal, its folder's flush failed: the answer waits for
    // its name to be on the disk.
    if (!platform::sync_folder(dir)) return fail(database::cause_error(database::FailureCause::Unreadable, target));
    return hash;
  }
  // One replacing write: temporary file, flush, rename, folder flush.
  TRY(cloud::write_sealed_object(target, *bytes, state.process));
  return hash;
}

}  // namespace qv::commands::companies
