#pragma once
// Whether a VT book, and each of its sheets, is well formed before the system accepts it. The answer is
// nothing (valid) or one short French text without final stop naming the first fault and where it is;
// callers embed it in their own sentence. Pure functions: the first rule broken decides the answer.
//
// Text limits are counted in bytes of UTF-8 and always forbid NUL; "blank" means nothing but Unicode white
// space; an identifier is 1 to 64 bytes of ASCII letters, digits, "-" and "_".

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "protocol/cahier_vt/cahier.hpp"

namespace qv::protocol::cahier_vt {

// At most `max` bytes and no NUL.
bool check_text_length(std::string_view text, std::size_t max);
// True as soon as one text is longer than 300 bytes or holds a NUL.
bool any_text_over_300(std::span<const std::string_view> texts);

bool is_valid_id(std::string_view text);
// `name` and `function` at most 300 bytes, `date` empty or a calendar date, `visa` at most 40 bytes.
bool is_valid_signatory(const Signatory& signatory);
// `name` not blank and at most 300 bytes; `companyId` at most 100 bytes and `logoHash` 64 hexadecimal
// digits when present.
bool is_valid_party(const Party& party);

// The reserve a pointage value or a cell text cites: trimmed of white space, "R" or "r" followed by one or
// more ASCII digits whose value fits in 32 bits (R007 cites 7). Anything else cites nothing.
std::optional<std::uint32_t> reserve_reference_number(std::string_view text);

// One sheet: with `generic` set it must be a generic sheet of pièce 3, otherwise a VT sheet of pièce 4
// ("unit", "group" or "releve").
std::optional<std::string> validate_fiche_vt(const Fiche& sheet, bool generic);

// The whole book: its words and stamps, cover page, stored visas, the five pieces with each sheet's own
// validation, identifiers unique across the book, group sheets bound to a generic sheet that still exists
// and reserve citations that name an existing reserve.
std::optional<std::string> validate_cahier_vt(const CahierVt& book);
bool is_valid_cahier_vt(const CahierVt& book);

}  // namespace qv::protocol::cahier_vt
