/*
 * Answers character questions through an ICU table fetched on demand; without the table, both
 * queries answer false for characters beyond ASCII.
 */
#include "domain/icu.hpp"

namespace qv {

const IcuLibrary* icu_library() { return lazy_table<IcuLibrary>(QV_SONAME_ICUUC, "ICU"); }

bool has_binary_property(char32_t c, UProperty property) {
  const IcuLibrary* icu = icu_library();
  return icu && icu->u_hasBinaryProperty(static_cast<UChar32>(c), property);
}

bool is_letter_or_digit(char32_t c) {
  // ASCII is settled here, so plain text never asks for ICU.
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  const IcuLibrary* icu = icu_library();
  if (!icu) return false;
  // Other number categories are refused: U+00B2, superscript two, gives false.
  switch (icu->u_charType(static_cast<UChar32>(c))) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_DECIMAL_DIGIT_NUMBER:
      return true;
    default:
      return false;
  }
}

}  // namespace qv
