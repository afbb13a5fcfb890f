#include "domain/file_name.hpp"

#include <algorithm>

#include "domain/icu.hpp"
#include "domain/text.hpp"

namespace qv {

std::string fit_file_name(std::string_view name, std::size_t max_bytes) {
  // A name of exactly max_bytes would come out whole from the cut below too.
  if (name.size() <= max_bytes) return std::string(name);
  const std::size_t dot = name.rfind('.');
  std::string_view extension;
  // `dot > 0` only counts where max_bytes is under 18; every caller gives some 250 bytes.
  if (dot != std::string_view::npos && dot > 0 && name.size() - dot >= 2 && name.size() - dot <= 17 &&
      name.size() - dot < max_bytes) {
    extension = name.substr(dot);
  }
  std::string_view stem = name.substr(0, name.size() - extension.size());
  std::size_t cut = max_bytes - extension.size();
  // Back to the first byte of a character: continuation bytes are 10xxxxxx.
  while (cut > 0 && cut < stem.size() && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
  return std::string(stem.substr(0, std::min(cut, stem.size()))) + std::string(extension);
}

namespace {

// The length of the valid UTF-8 sequence that starts at `at` (RFC 3629: no overlong form, no surrogate,
// nothing above U+10FFFF), or 0.
std::size_t utf8_length(std::string_view s, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t n = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + n > s.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < n; ++i)
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  return n;
}

// The code point of the valid sequence of `n` bytes at `at`.
UChar32 code_point(std::string_view s, std::size_t at, std::size_t n) {
  const auto byte = [&](std::size_t i) { return static_cast<UChar32>(static_cast<unsigned char>(s[at + i])); };
  if (n == 1) return byte(0);
  if (n == 2) return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
  if (n == 3) return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
  return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F);
}

// Characters that change how a name shows or breaks its line without being seen: bidirectional overrides
// and isolates, zero-width characters, the byte order mark, the line and paragraph separators.
bool is_format_or_separator(UChar32 c) {
  // Without ICU no character beyond ASCII can be told apart: each is taken for one of them.
  const IcuLibrary* icu = icu_library();
  if (!icu) return true;
  const auto type = icu->u_charType(c);
  return type == U_FORMAT_CHAR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

}  // namespace

std::string proposed_file_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t n = utf8_length(name, i);
    const auto lead = static_cast<unsigned char>(name[i]);
    const bool control = (n == 1 && (lead < 0x20 || lead == 0x7F)) ||
                         (n == 2 && lead == 0xC2 && static_cast<unsigned char>(name[i + 1]) <= 0x9F);
    if (n == 0 || control || (n == 1 && (lead == '/' || lead == '\\')) ||
        (n > 1 && is_format_or_separator(code_point(name, i, n)))) {
      out.push_back('_');
      i += n == 0 ? 1 : n;
      continue;
    }
    out.append(name.substr(i, n));
    i += n;
  }
  if (out == ".") out = "_";
  if (out == "..") out = "__";
  return fit_file_name(out);
}

std::string export_file_name(std::string_view name, std::string_view fallback, std::string_view extension,
                             std::size_t max_chars) {
  std::string_view rest = text::trim_white_space(name);
  while (rest.starts_with('.')) rest.remove_prefix(1);
  rest = text::first_chars(rest, max_chars);
  std::string out(rest.empty() ? fallback : rest);
  if (!extension.empty()) {
    const std::string dotted = "." + std::string(extension);
    if (!text::ends_with_ignoring_ascii_case(out, dotted)) out += dotted;
  }
  return fit_file_name(out);
}

}  // namespace qv
