/*
 * Turns sheet texts into file names and dates, and checks and groups PDFs for mailing. The
 * functions share no state and report bad input through their result (a replaced character, an
 * empty string, false) rather than an error.
 */
#include "commands/fiches_anomalie/file_names.hpp"

#include <cstdio>

#include "domain/text.hpp"
#include "domain/time.hpp"
#include "knowledge/text_rules.hpp"

namespace qv::commands::fiches_anomalie {

std::string fa_file_name(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // Decoding gives the step for whole characters, so a multi-byte one is kept or replaced as a
    // unit and the output never outgrows the reserve.
    const auto d = text::decode_utf8_at(text, i);
    // A byte that begins no character is one character replaced.
    const std::size_t n = d ? d->length : 1;
    const bool keep = d && (d->code == U'-' || d->code == U'_' || d->code == U'.' || d->code == U' ' ||
                            d->code == U'°' || knowledge::is_alphanumeric(d->code));
    if (keep) out.append(text.substr(i, n));
    else out.push_back('_');
    i += n;
  }
  return out;
}

std::string format_fa_date(std::string_view text) {
  const auto date = time::read_calendar_date(text);
  if (!date) return {};
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d/%02d/%04d", date->day, date->month, date->year);
  return buffer;
}

bool is_mail_pdf(std::span<const std::uint8_t> bytes) {
  // The lower bound also keeps the signature loop inside the span.
  if (bytes.size() < 5 || bytes.size() > kMaxMailPdfBytes) return false;
  static constexpr std::uint8_t kMagic[] = {'%', 'P', 'D', 'F', '-'};
  for (std::size_t i = 0; i < 5; ++i)
    if (bytes[i] != kMagic[i]) return false;
  return true;
}

std::vector<std::vector<std::size_t>> split_mail_groups(std::span<const std::uint64_t> lengths) {
  std::vector<std::vector<std::size_t>> groups;
  if (lengths.empty()) return groups;
  groups.push_back({0});
  std::uint64_t total = lengths[0];
  for (std::size_t j = 1; j < lengths.size(); ++j) {
    // A group closes only once it holds a file besides the first, so an oversized pair still goes
    // out. Lengths 10,000,000, 6,000,000 and 5,000,000 give {0,1} and {0,2}.
    if (total + lengths[j] > kMailGroupLimit && groups.back().size() >= 2) {
      groups.push_back({0});
      total = lengths[0];
    }
    groups.back().push_back(j);
    total += lengths[j];
  }
  return groups;
}

}  // namespace qv::commands::fiches_anomalie
