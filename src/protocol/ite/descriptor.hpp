#pragma once
// The workbook descriptor: the adjustment tables of track circuits, transcribed once into a JSON document
// (workbook_descriptor.json, written by scripts/ite_descriptor.py and embedded at build time). Cells not
// transcribed yet hold kTodoCell; the calculation never uses such a cell.

#include <string_view>

#include <nlohmann/json.hpp>

namespace qv::protocol::ite {

inline constexpr std::string_view kTodoCell = "à compléter";
inline constexpr std::string_view kNotFeasible = "NON RÉALISABLE";

// The sheet's title block: the template's line to complete and the form's reference as the sheet's screen gives it
// ("Sy <form number>"), written in its place by the PDF and the workbook.
inline constexpr std::string_view kFormReferenceTemplateText = "Référence du formulaire : à compléter";
inline constexpr std::string_view kFormReferenceText = "Référence du formulaire : Sy 0018 6224";

// The descriptor's text as embedded.
std::string_view workbook_descriptor_text();

// The digest of the source workbook that every result carries. Provisional: the descriptor was not
// transcribed from a workbook file yet, so it holds 64 zeros (equal to the descriptor's "sha256").
inline constexpr std::string_view kWorkbookHash = "0000000000000000000000000000000000000000000000000000000000000000";

// A descriptor text as a JSON value; null when it does not parse.
nlohmann::json parse_workbook_descriptor(std::string_view text);

// The embedded descriptor, parsed once for the process (thread-safe); null when it does not parse.
const nlohmann::json* shared_workbook_descriptor();

}  // namespace qv::protocol::ite
