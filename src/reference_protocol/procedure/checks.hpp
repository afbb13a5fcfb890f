#pragma once
// The accepted values of a block's layout, paragraph format and rich text. The readers take any value of
// the declared types; the document validation calls these checks block by block. Each answers nothing when
// the value is acceptable, or the message of the first rule broken.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reference_protocol/procedure/block_parts.hpp"
#include "reference_protocol/procedure/layout.hpp"
#include "reference_protocol/procedure/rich_text.hpp"

namespace qv::reference_protocol::procedure {

using CheckResult = std::optional<std::string_view>;

// `topPt` 0 to 2,400 ("Position de bloc invalide"); `leftPt`, `spaceBeforePt` 0 to 2,400, `widthPt`,
// `lineHeightPt` 1 to 2,400 ("Disposition de bloc invalide"). Bounds inclusive, finite values only.
CheckResult check_block_layout(const BlockLayout& layout);
// At most 500 row heights and 100 column widths, each 1 to 2,400.
CheckResult check_row_heights(const std::vector<double>& heights);
CheckResult check_column_widths(const std::vector<double>& widths);
// `level` 0 to 3, `align` and `list` among their words, `start` 1 to 1,000,000 ("Mise en forme invalide").
CheckResult check_text_format(const TextFormat& format);

// Sizes first (at most 1,000 paragraphs of at most 2,000 runs), then each run in order: its link, then its
// font family, size, colour and highlight.
CheckResult check_rich_text(const RichText& rich);
// The run texts joined within a paragraph, one line feed between paragraphs.
std::string rich_text_plain(const RichText& rich);
// A block's rich text: check_rich_text, then its plain text must equal the block's `text` byte for byte.
CheckResult check_block_rich_text(const RichText& rich, std::string_view text);

// "#" and six hexadecimal digits of either case.
bool is_colour_form(std::string_view s);
// A picture: its placement and size, its lengths, canonical Base64 of at most 1,500,000 bytes, bytes of the
// declared PNG or JPEG type whose SHA-256 is `sha256` in lower case, and a provenance.
CheckResult check_image_asset(const ImageAsset& image);
// A zone [x0, y0, x1, y1] of fractions of the page with x0 < x1 and y0 < y1 ("Zone source invalide").
CheckResult check_source_zone(const std::array<double, 4>& bounds);
// At most 50 marks, each an identifier with a text of at most 500 bytes inside the figure, ids unique.
CheckResult check_annotations(const std::vector<Annotation>& annotations);
// At most 30 choices, none blank or over 500 bytes, no two equal.
CheckResult check_choices(const std::vector<std::string>& choices);

}  // namespace qv::reference_protocol::procedure
