/*
 * Packs byte strings into blobs that carry their own length and digest, restores them, and offers
 * both directions to SQL. Packing fills the header, tries zlib, falls back to the plain bytes,
 * then unpacks its own result and compares it with the input. Unpacking rebuilds the payload
 * within the declared length and accepts it on matching length and SHA-256. Both SQL callbacks go
 * through one shared body that picks the direction by a flag. The layout written by one side is
 * read at the same offsets by the other, so they must change together.
 */
#include "database/sync/history.hpp"
#include "domain/crypto.hpp"

#include <array>
#include <cstring>

#include <openssl/evp.h>
#include <sqlite3.h>
#include <zlib.h>

namespace qv::database {
namespace {

// Bytes 0 to 7 of a blob; byte 8 is the method, 9 to 16 the length, 17 to 48 the digest: 49 bytes,
// as kHistoryHeaderSize says.
constexpr std::array<std::uint8_t, 8> kMagic = {'Q', 'V', 'S', 'H', 'I', 'S', 'T', '1'};
// The method values are stored in blobs, so changing one makes existing blobs unreadable.
constexpr std::uint8_t kStored = 0;
constexpr std::uint8_t kZlib = 1;
constexpr std::size_t kInflateInput = 32 * 1024;

std::unexpected<AppError> invalid() { return fail(AppError::storage(kHistoryInvalidMessage)); }

bool sha256(std::span<const std::uint8_t> data, std::array<std::uint8_t, 32>& out) {
  unsigned int len = 0;
  return ossl::EVP_Digest(data.data(), data.size(), out.data(), &len, ossl::EVP_sha256(), nullptr) == 1 &&
         len == out.size();
}

// Deflate expands at most about 1032:1, so a stream of n bytes can never legitimately yield more.
constexpr std::uint64_t kMaxInflateRatio = 1040;  // with a little margin

// Inflates a complete zlib stream of exactly `limit` bytes or fewer; false on any damage, on a stream
// that goes on past `limit` bytes, or on bytes left after the stream's end.
bool inflate_exact(std::span<const std::uint8_t> in, std::uint64_t limit, Blob& out) {
  // Room for limit + 1 bytes (so that a longer stream shows), bounded by what the input can produce.
  const std::uint64_t room = std::min<std::uint64_t>(limit + 1, in.size() * kMaxInflateRatio + 1);
  // With 10 input bytes and a declared 256 MiB, room is 10 * 1040 + 1 = 10401 bytes, so a wrong
  // length cannot force a huge allocation.
  out.resize(static_cast<std::size_t>(room));
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return false;
  std::size_t fed = 0;
  std::size_t produced = 0;
  bool ended = false;
  for (;;) {
    // Refilled only once the previous piece is used up; until then inflate keeps its own place in
    // next_in.
    if (zs.avail_in == 0 && fed < in.size()) {
      std::size_t n = std::min(kInflateInput, in.size() - fed);
      zs.next_in = const_cast<Bytef*>(in.data() + fed);
      zs.avail_in = static_cast<uInt>(n);
      fed += n;
    }
    zs.next_out = out.data() + produced;
    // avail_out is a 32-bit count, hence the cap of 1 GiB per call.
    zs.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - produced, 1u << 30));
    int rc = inflate(&zs, Z_NO_FLUSH);
    produced = static_cast<std::size_t>(zs.next_out - out.data());
    if (rc == Z_STREAM_END) {
      ended = true;
      break;
    }
    if (rc == Z_OK && produced < out.size()) continue;
    // Z_BUF_ERROR only means no progress was possible, so the loop goes on if there is input left
    // to feed. With none left, a truncated stream ends here instead of looping.
    if (rc == Z_BUF_ERROR && zs.avail_in == 0 && fed < in.size() && produced < out.size()) continue;
    break;  // damaged or truncated data, or no room left: the stream is longer than declared
  }
  const bool consumed_all = fed == in.size() && zs.avail_in == 0;
  inflateEnd(&zs);
  // On failure this can still hold partial output, so a caller must drop it when the answer is
  // false.
  out.resize(produced);
  return ended && consumed_all && produced <= limit;
}

// NULL gives NULL, text is taken as its UTF-8 bytes and comes back as a blob, and numbers are
// refused.
void sql_function(sqlite3_context* ctx, int argc, sqlite3_value** argv, bool pack) {
  if (argc != 1) {
    sqlite3_result_error(ctx, kHistoryInvalidMessage.data(), static_cast<int>(kHistoryInvalidMessage.size()));
    return;
  }
  sqlite3_value* v = argv[0];
  std::span<const std::uint8_t> bytes;
  switch (sqlite3_value_type(v)) {
    case SQLITE_NULL: sqlite3_result_null(ctx); return;
    case SQLITE_TEXT: {
      // The text is fetched before its size, because fetching it may convert the value and change
      // the byte count.
      const auto* p = sqlite3_value_text(v);
      bytes = {p, static_cast<std::size_t>(sqlite3_value_bytes(v))};
      break;
    }
    case SQLITE_BLOB: {
      const auto* p = static_cast<const std::uint8_t*>(sqlite3_value_blob(v));
      auto n = static_cast<std::size_t>(sqlite3_value_bytes(v));
      // SQLite returns a null pointer for a zero-length blob.
      bytes = {p ? p : reinterpret_cast<const std::uint8_t*>(""), n};
      break;
    }
    default:
      sqlite3_result_error(ctx, kHistoryInvalidMessage.data(), static_cast<int>(kHistoryInvalidMessage.size()));
      return;
  }
  auto r = pack ? history_pack(bytes) : history_unpack(bytes);
  if (!r) {
    sqlite3_result_error(ctx, kHistoryInvalidMessage.data(), static_cast<int>(kHistoryInvalidMessage.size()));
    return;
  }
  static const std::uint8_t empty = 0;
  // A null pointer would make the result SQL NULL, so empty bytes get a real address.
  // SQLITE_TRANSIENT has SQLite copy the bytes before r is destroyed.
  sqlite3_result_blob64(ctx, r->empty() ? &empty : r->data(), r->size(), SQLITE_TRANSIENT);
}

void pack_fn(sqlite3_context* ctx, int argc, sqlite3_value** argv) { sql_function(ctx, argc, argv, true); }
void unpack_fn(sqlite3_context* ctx, int argc, sqlite3_value** argv) { sql_function(ctx, argc, argv, false); }

}  // namespace

Result<Blob> history_pack(std::span<const std::uint8_t> input) {
  if (input.size() > kHistoryMaxLength) return invalid();

  std::array<std::uint8_t, 32> digest{};
  if (!sha256(input, digest)) return invalid();

  // Header, then the zlib stream written in place; the input itself when compression does not help.
  Blob blob(kHistoryHeaderSize + compressBound(static_cast<uLong>(input.size())));
  std::copy(kMagic.begin(), kMagic.end(), blob.begin());
  const auto length = static_cast<std::uint64_t>(input.size());
  // Least significant byte first, whatever the machine: 300 (0x012C) is written as 2C 01 and six
  // zeros.
  for (int i = 0; i < 8; ++i) blob[9 + i] = static_cast<std::uint8_t>(length >> (8 * i));
  std::copy(digest.begin(), digest.end(), blob.begin() + 17);
  // In: the space available; out: the bytes compress2 wrote.
  uLongf compressed_len = static_cast<uLongf>(blob.size() - kHistoryHeaderSize);
  static const std::uint8_t empty = 0;
  if (compress2(blob.data() + kHistoryHeaderSize, &compressed_len, input.empty() ? &empty : input.data(),
                static_cast<uLong>(input.size()), 1) != Z_OK) {
    return invalid();
  }
  // An empty input still compresses to a few bytes, so it is stored, as a blob of the header
  // alone.
  if (compressed_len < input.size()) {
    blob[8] = kZlib;
    blob.resize(kHistoryHeaderSize + compressed_len);
  } else {
    blob[8] = kStored;
    blob.resize(kHistoryHeaderSize + input.size());
    std::copy(input.begin(), input.end(), blob.begin() + kHistoryHeaderSize);
  }

  // Nothing is stored unless it restores to exactly the same bytes.
  auto check = history_unpack(blob);
  if (!check || check->size() != input.size() ||
      (!input.empty() && std::memcmp(check->data(), input.data(), input.size()) != 0)) {
    return invalid();
  }
  return blob;
}

Result<Blob> history_unpack(std::span<const std::uint8_t> blob) {
  // The size test comes first: it keeps the header reads below in bounds.
  if (blob.size() < kHistoryHeaderSize || !std::equal(kMagic.begin(), kMagic.end(), blob.begin())) return invalid();
  const std::uint8_t method = blob[8];
  std::uint64_t length = 0;
  for (int i = 0; i < 8; ++i) length |= static_cast<std::uint64_t>(blob[9 + i]) << (8 * i);
  // Refused before inflating, which also keeps limit + 1 from overflowing in inflate_exact.
  if (length > kHistoryMaxLength) return invalid();
  auto payload = blob.subspan(kHistoryHeaderSize);

  Blob out;
  if (method == kStored) {
    out.assign(payload.begin(), payload.end());
  } else if (method == kZlib) {
    if (!inflate_exact(payload, length, out)) return invalid();
  } else {
    return invalid();
  }
  // A stored payload is checked against the declared length only here, and a zlib stream may end
  // short of it.
  if (out.size() != length) return invalid();

  std::array<std::uint8_t, 32> digest{};
  if (!sha256(out, digest) || !std::equal(digest.begin(), digest.end(), blob.begin() + 17)) return invalid();
  return out;
}

DbStatus register_history_functions(sqlite3* db) {
  // Deterministic holds because the result depends on the argument alone; innocuous lets views and
  // triggers call the functions even when the schema is not trusted.
  const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  int rc = sqlite3_create_function_v2(db, "history_pack", 1, flags, nullptr, pack_fn, nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_create_function_v2(db, "history_unpack", 1, flags, nullptr, unpack_fn, nullptr, nullptr, nullptr);
  }
  if (rc != SQLITE_OK) return db_fail(DbError::sqlite(rc, sqlite3_errmsg(db)));
  return {};
}

}  // namespace qv::database
