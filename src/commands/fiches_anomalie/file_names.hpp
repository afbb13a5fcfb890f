#pragma once
// Small text rules of the anomaly-sheet files: cleaned file-name parts, the register's date cells, the
// accepted PDF files and the grouping of a batch of PDFs into mails.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::commands::fiches_anomalie {

// Each character stays when it is a letter or a digit of any script (accented letters and superscript digits
// included) or one of "-", "_", ".", the space and "°"; every other one becomes one "_", a byte that is not
// UTF-8 too. Nothing is trimmed or shortened: "Poste d’Évry (2)" gives "Poste d_Évry _2_".
std::string fa_file_name(std::string_view text);

// "%Y-%m-%d" (one- or two-digit month and day, nothing after) written "%d/%m/%Y"; anything else gives "".
std::string format_fa_date(std::string_view text);

// 5 to 31,457,280 bytes beginning with "%PDF-".
inline constexpr std::size_t kMaxMailPdfBytes = 31'457'280;
bool is_mail_pdf(std::span<const std::uint8_t> bytes);

// Raw attachment bytes one batch mail carries at most (the first file heads every group).
inline constexpr std::uint64_t kMailGroupLimit = 18'874'368;
// Positions of the files in each mail, from the files' lengths (at least one).
std::vector<std::vector<std::size_t>> split_mail_groups(std::span<const std::uint64_t> lengths);

}  // namespace qv::commands::fiches_anomalie
