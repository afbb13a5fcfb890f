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

#define QV_ICU_FUNCTIONS(X) \
  X(u_hasBinaryProperty) X(u_charType) X(ucasemap_open) X(ucasemap_close) X(ucasemap_utf8ToLower) \
  X(ucasemap_utf8ToUpper)
struct IcuLibrary { QV_LAZY_TABLE(QV_ICU_FUNCTIONS) };
const IcuLibrary* icu_library();

// The property of a character beyond ASCII; false without ICU.
bool has_binary_property(char32_t c, UProperty property);

// A letter (general category L) or a decimal digit (Nd); beyond ASCII, false without ICU.
bool is_letter_or_digit(char32_t c);

}  // namespace qv
