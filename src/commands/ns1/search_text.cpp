// The normalised search text of the NS1 catalogue: the same form for the stored rows and the user's words.

#include <string>
#include <string_view>

#include "commands/ns1/ns1.hpp"
#include "domain/text.hpp"
#include "knowledge/text_rules.hpp"

namespace qv::commands::ns1 {
namespace {

// The French accented letters a technician types, as their plain letter; 0 for any other character.
char folded_letter(char32_t c) {
  switch (c) {
    case U'è':
    case U'é':
    case U'ê':
    case U'ë':
      return 'e';
    case U'à':
    case U'â':
    case U'ä':
      return 'a';
    case U'î':
    case U'ï':
      return 'i';
    case U'ô':
    case U'ö':
      return 'o';
    case U'ù':
    case U'û':
    case U'ü':
      return 'u';
    case U'ç':
      return 'c';
    default:
      return 0;
  }
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
    out.append(text, start, at - start);
    out.append(to);
    start = at + from.size();
  }
  if (start == 0) return;
  out.append(text, start, std::string::npos);
  text = std::move(out);
}

}  // namespace

std::string normalize_ns1_search_text(std::string_view text) {
  const std::string lowered = knowledge::to_lower(text);
  std::string folded;
  folded.reserve(lowered.size());
  for (std::size_t pos = 0; pos < lowered.size();) {
    auto d = text::decode_utf8_at(lowered, pos);
    if (!d) {  // a byte that is not UTF-8 is no letter: it separates words
      folded.push_back(' ');
      ++pos;
      continue;
    }
    if (char plain = folded_letter(d->code)) folded.push_back(plain);
    else folded.append(lowered, pos, d->length);
    pos += d->length;
  }
  replace_all(folded, "n.s1", "ns1");
  replace_all(folded, "n.s.1", "ns1");

  std::string out;
  out.reserve(folded.size());
  bool pending_blank = false;
  for (std::size_t pos = 0; pos < folded.size();) {
    auto d = text::decode_utf8_at(folded, pos);
    const std::size_t length = d ? d->length : 1;
    if (d && knowledge::is_alphanumeric(d->code)) {
      if (pending_blank && !out.empty()) out.push_back(' ');
      pending_blank = false;
      out.append(folded, pos, length);
    } else {
      pending_blank = true;
    }
    pos += length;
  }
  return out;
}

}  // namespace qv::commands::ns1
