#pragma once
// ICU's character properties and case mapping, opened on the first text that is not ASCII
// (domain/lazy_library.hpp): a start that reads no such text does not load ICU and its data. None when it
// cannot be had (logged): the knowledge rules then treat every character beyond ASCII as neither a letter nor
// a digit and leave its case as it is, as they do when ICU cannot open a case mapping, and the file-name rule
// replaces every such character (file_name.cpp), so that no unseen character gets into a name.

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>

#include "domain/lazy_library.hpp"

namespace qv {

struct IcuLibrary {
  QV_LAZY_FUNCTION(u_hasBinaryProperty);
  QV_LAZY_FUNCTION(u_charType);
  QV_LAZY_FUNCTION(ucasemap_open);
  QV_LAZY_FUNCTION(ucasemap_close);
  QV_LAZY_FUNCTION(ucasemap_utf8ToLower);
  QV_LAZY_FUNCTION(ucasemap_utf8ToUpper);
  bool resolve(LazyLibrary& library) {
    return QV_LAZY_RESOLVE(library, u_hasBinaryProperty) && QV_LAZY_RESOLVE(library, u_charType) &&
           QV_LAZY_RESOLVE(library, ucasemap_open) && QV_LAZY_RESOLVE(library, ucasemap_close) &&
           QV_LAZY_RESOLVE(library, ucasemap_utf8ToLower) && QV_LAZY_RESOLVE(library, ucasemap_utf8ToUpper);
  }
};
const IcuLibrary* icu_library();

// The property of a character beyond ASCII; false without ICU.
bool has_binary_property(char32_t c, UProperty property);

// A letter (general category L) or a decimal digit (Nd); beyond ASCII, false without ICU.
bool is_letter_or_digit(char32_t c);

}  // namespace qv
