/*
 * Walks sections, sheets, rows and reserves to gather keys and count what is left to point. The
 * completeness check relies on both counts, one for unit sheets and one for the rows of a group.
 * The functions share no state and can be called in any order. An operation id found in two
 * sections is counted twice but appears once in the id set.
 */
#include "protocol/cahier_vt/counts.hpp"

#include "domain/text.hpp"

namespace qv::protocol::cahier_vt {

namespace {

using qv::text::blank;

template <class Map>
std::set<std::string> union_of_keys(const Map& a, const Map& b) {
  std::set<std::string> keys;
  // A map yields its keys in order, so the end is the right hint; the keys of `b` may fall
  // anywhere.
  for (const auto& [k, v] : a) keys.insert(keys.end(), k);
  for (const auto& [k, v] : b) keys.insert(k);
  return keys;
}

}  // namespace

std::set<std::string> operation_id_set(const std::vector<Section>& sections) {
  std::set<std::string> ids;
  for (const auto& s : sections)
    for (const auto& op : s.operations) ids.insert(op.id);
  return ids;
}

std::size_t count_unpointed_operations(const std::vector<Section>& sections, const Fiche& sheet) {
  std::size_t n = 0;
  for (const auto& s : sections) {
    for (const auto& op : s.operations) {
      auto it = sheet.records.find(op.id);
      if (it == sheet.records.end()) {
        if (op.applicable) ++n;
        continue;
      }
      // From here `applicable` is no longer read: a pointage with a value but no date counts even
      // on an operation that does not apply.
      const Record& r = it->second;
      std::string_view value = qv::text::trim_white_space(r.value);
      if (value == "NA") continue;
      if (value.empty() || blank(r.name) || r.date.empty()) ++n;
    }
  }
  return n;
}

std::size_t count_unpointed_cells(const std::vector<Section>& sections, const Installation& row) {
  std::size_t n = 0;
  for (const auto& s : sections) {
    for (const auto& op : s.operations) {
      if (!op.applicable) continue;
      auto it = row.cells.find(op.id);
      // A cell holding "NA" is filled, so it is not counted.
      if (it == row.cells.end() || blank(it->second)) ++n;
    }
  }
  return n;
}

std::set<std::string> union_of_record_keys(const RecordMap& a, const RecordMap& b) { return union_of_keys(a, b); }

std::set<std::string> union_of_cell_keys(const std::map<std::string, std::string>& a,
                                         const std::map<std::string, std::string>& b) {
  return union_of_keys(a, b);
}

std::set<std::uint32_t> lifted_reserve_numbers(const std::vector<Reserve>& reserves) {
  std::set<std::uint32_t> numbers;
  for (const auto& r : reserves)
    if (r.lift) numbers.insert(r.number);
  return numbers;
}

std::set<std::uint32_t> collect_number_set(std::span<const std::uint32_t> numbers) {
  return std::set<std::uint32_t>(numbers.begin(), numbers.end());
}

// The views point into the cells of `rows`, which must outlive them unchanged.
std::vector<std::string_view> installation_cell_texts(const std::vector<Installation>& rows) {
  std::vector<std::string_view> texts;
  for (const auto& row : rows)
    for (const auto& [key, text] : row.cells) texts.emplace_back(text);
  return texts;
}

}  // namespace qv::protocol::cahier_vt
