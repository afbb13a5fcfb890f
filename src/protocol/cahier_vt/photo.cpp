/*
 * Judges a photo by its own content: the size before any decoding, then the leading bytes against
 * the declared type, the reserve identifier, the name and last the digest of the decoded image.
 * The first failed test refuses the photo, and nothing is kept between calls.
 */
#include "protocol/cahier_vt/photo.hpp"

#include <algorithm>
#include <array>

#include "domain/encoding.hpp"
#include "domain/text.hpp"

namespace qv::protocol::cahier_vt {

QV_CAHIER_VT_RECORD_IO_DEFINE(cahier_vt_photo, CahierVtPhoto)

namespace {

constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::array<std::uint8_t, 3> kJpegStart = {0xFF, 0xD8, 0xFF};

template <std::size_t N>
bool starts_with(const std::vector<std::uint8_t>& bytes, const std::array<std::uint8_t, N>& head) {
  // The length test must come first, since std::equal reads N bytes without knowing where `bytes`
  // ends; an empty image is refused here.
  return bytes.size() >= N && std::equal(head.begin(), head.end(), bytes.begin());
}

bool bounded_text(std::string_view s, std::size_t max) {
  // Counts bytes, not characters: in UTF-8, 100 letters "é" already fill a limit of 200.
  return s.size() <= max && s.find('\0') == std::string_view::npos;
}

}  // namespace

bool is_vt_item_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

std::optional<std::vector<std::uint8_t>> cahier_photo_bytes(const CahierVtPhoto& photo) {
  return qv::base64_decode(photo.data);
}

bool validate_cahier_photo(const CahierVtPhoto& photo) {
  // A size over the limit fails whatever the content, so it is refused before anything is decoded: a
  // replicated payload may carry far more than an image.
  auto size = qv::base64_decoded_size(photo.data);
  // The limit is on decoded bytes: 614,400 of them take 819,200 Base64 characters and pass, one
  // byte more is refused.
  if (!size || *size > kMaxPhotoBytes) return false;
  auto bytes = qv::base64_decode(photo.data);
  if (!bytes) return false;
  if (photo.mime == "image/png") {
    if (!starts_with(*bytes, kPngSignature)) return false;
  } else if (photo.mime == "image/jpeg") {
    if (!starts_with(*bytes, kJpegStart)) return false;
  } else {
    return false;
  }
  if (!is_vt_item_id(photo.reserve_id)) return false;
  if (!qv::text::is_non_blank(photo.name) || !bounded_text(photo.name, 200)) return false;
  return qv::sha256_hex(*bytes) == photo.sha256;
}

}  // namespace qv::protocol::cahier_vt
