#pragma once
// Small set and count helpers over the pieces of VT sheets, for the book rules and the collaboration
// rules: which operations a checklist holds, what is left to point, which keys two maps share between
// them, which reserves are lifted. Pure functions; they never fail.

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/cahier_vt/fiche.hpp"
#include "protocol/cahier_vt/reserve.hpp"
#include "protocol/cahier_vt/sheet.hpp"

namespace qv::protocol::cahier_vt {

// The `id` of every operation of every section, in ascending byte order, each once.
std::set<std::string> operation_id_set(const std::vector<Section>& sections);

// Operations of `sections` not pointed in `sheet`. When the sheet has no pointage at all, every
// applicable operation counts. Otherwise an operation without a pointage counts when applicable, and one
// with a pointage counts unless its trimmed value is "NA" or it has a value and a name that are not
// blank and a date.
std::size_t count_unpointed_operations(const std::vector<Section>& sections, const Fiche& sheet);

// Applicable operations of `sections` whose cell in `row` is missing or blank.
std::size_t count_unpointed_cells(const std::vector<Section>& sections, const Installation& row);

std::set<std::string> union_of_record_keys(const RecordMap& a, const RecordMap& b);
std::set<std::string> union_of_cell_keys(const std::map<std::string, std::string>& a,
                                         const std::map<std::string, std::string>& b);

// The number of every reserve that carries a lift, each once, ascending.
std::set<std::uint32_t> lifted_reserve_numbers(const std::vector<Reserve>& reserves);
std::set<std::uint32_t> collect_number_set(std::span<const std::uint32_t> numbers);

// The cell texts of `rows`: rows in list order, within a row in ascending byte order of the cell keys.
std::vector<std::string_view> installation_cell_texts(const std::vector<Installation>& rows);

}  // namespace qv::protocol::cahier_vt
