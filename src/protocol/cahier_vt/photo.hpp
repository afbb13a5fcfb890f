#pragma once
// `CahierVtPhoto`: one photo of a reserve, replicated on its own (kind "cahier_vt_photo") with its
// image bytes in Base64 and their SHA-256; the reserve lists it through a `PhotoRef`. The record carries
// no id of its own: the replicated entity id is the photo's id.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/cahier_vt/io.hpp"

namespace qv::protocol::cahier_vt {

// Six required members, always written. `data` may be empty in a stored history copy whose bytes were
// moved to the photo table; such a copy still reads and writes, but no longer passes the check below.
struct CahierVtPhoto {
  qv::json::Uuid cahier_id;  // written as 36 lower-case characters
  std::string reserve_id;
  std::string name;
  std::string mime;
  std::string sha256;  // lower-case hexadecimal SHA-256 of the image bytes
  std::string data;    // standard Base64 with padding
  bool operator==(const CahierVtPhoto&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("CahierVtPhoto", field("cahierId", &CahierVtPhoto::cahier_id),
                  field("reserveId", &CahierVtPhoto::reserve_id), field("name", &CahierVtPhoto::name),
                  field("mime", &CahierVtPhoto::mime), field("sha256", &CahierVtPhoto::sha256),
                  field("data", &CahierVtPhoto::data));
  }
};

QV_CAHIER_VT_RECORD_IO(cahier_vt_photo, CahierVtPhoto);

// Largest image accepted, in decoded bytes (600 KiB).
inline constexpr std::size_t kMaxPhotoBytes = 614'400;

// 1 to 64 bytes, each an ASCII letter, a digit, "-" or "_": the identifiers of the items of a book.
bool is_vt_item_id(std::string_view id);

// Whether a photo may be stored or sent: `data` is canonical Base64 of a PNG ("image/png", signature
// 89 50 4E 47 0D 0A 1A 0A) or a JPEG ("image/jpeg", FF D8 FF) of at most 614,400 bytes; `reserveId` an
// item identifier; `name` not blank, at most 200 bytes, no NUL; `sha256` the lower-case hexadecimal digest
// of the decoded bytes. No message: each caller words its own refusal. `cahierId` is not looked at.
bool validate_cahier_photo(const CahierVtPhoto& photo);

// The decoded image bytes; none when `data` is not canonical Base64.
std::optional<std::vector<std::uint8_t>> cahier_photo_bytes(const CahierVtPhoto& photo);

}  // namespace qv::protocol::cahier_vt
