#pragma once
// The register's columns as the import reads them: header texts normalised to the 27 column keys, trimmed
// cells, and the tolerant readers of numbers, status labels, subjects and dates.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::fiches_anomalie {

inline constexpr std::array<std::string_view, 29> kRegisterColumnKeys = {
    "n° fa",
    "statut",
    "poste centre",
    "centre",
    "installation concernee",
    "nom de l'installation",
    "doc ref",
    "ind",
    "fa bloquante pour avancement des vt",
    "reprise korvel",
    "description de l'anomalie",
    "objet",
    "adressee par",
    "fonction",
    "date de transmission a la moetx",
    "ar moe nom",
    "ar moe fonction",
    "ar moe date",
    "accord etude necessaire oui / non",
    "date de l'accord etude",
    "accord etude par",
    "accord etude observations",
    "decision moe",
    "cloture observation",
    "cloture nom",
    "cloture fonction",
    "date de cloture",
    "origine",
    "propositions",
};

// Lower case, white space runs to one space, the French accents folded, "reprise…" to "reprise korvel".
std::string normalise_register_header(std::string_view text);

// Column key → leftmost column whose header normalises to it.
using RegisterHeaderMap = std::map<std::string, std::size_t, std::less<>>;
RegisterHeaderMap build_register_header_map(const std::vector<std::string>& header_row);

// The key's cell trimmed of white space; empty when the key has no column or the row no cell there.
std::string fa_register_cell(const std::vector<std::string>& row, const RegisterHeaderMap& map,
                             std::string_view key);

// An optional "+" and ASCII digits, between 1 and 4294967295.
std::optional<std::uint32_t> read_register_number(std::string_view text);

// The origin word of an "Origine" cell: "Essais" or "Contrôles" (accents and case aside), else "VT".
std::string register_origin(std::string_view cell);

// "envoyee", "ar_moe", "cloturee", "annulee" or "a_envoyer" from a status label.
std::string register_status_word(std::string_view label);

// The "objet" cell, else the description's first line (140 characters at most, then "…"), else
// "Anomalie (reprise du suivi FA)".
std::string register_subject(std::string_view objet, std::string_view description);

// "%d/%m/%y", "%d/%m/%Y" or "%Y-%m-%d", or a workbook serial day number, written "%Y-%m-%d"; else "".
std::string parse_register_date(std::string_view text);

}  // namespace qv::fiches_anomalie
