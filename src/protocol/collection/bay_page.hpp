#pragma once
// Reading of one bay schematic: the Markdown tables of the page, completed by the geometry of the
// lines the workstation's OCR read (CEP positions, their PIP and wiring labels, the supply on their left).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "protocol/collection/cover_sheets.hpp"
#include "protocol/collection/ocr_line.hpp"
#include "protocol/collection/ocr_text.hpp"

namespace qv::protocol::collection {

// Trimmed, Cyrillic look-alikes folded, ASCII letters in capitals.
std::string clean_line_text(std::string_view text);

bool is_post_label(const OcrTextLine& line);
bool is_cep_label(const OcrTextLine& line);

// "PIP 12-L3" gives "12-L3".
std::optional<std::string> read_pip_label(std::string_view clean_text);

bool is_supply_left_of(const OcrTextLine& cep, const OcrTextLine& candidate);

// Appends the rows of the bay page named by `bay` (an element of "baies") to `rows`.
void read_bay_page(const nlohmann::json& bay, const PageTexts& pages, const PageWords& words,
                   std::vector<CepRow>& rows);

}  // namespace qv::protocol::collection
