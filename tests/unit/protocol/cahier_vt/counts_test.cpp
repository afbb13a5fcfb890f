// What is left to point on a sheet, and the sets the book rules compare.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/cahier_vt/counts.hpp"

namespace unit_protocol_cahier_vt_counts {
namespace {

using namespace qv::protocol::cahier_vt;

// op2 stands in both sections and op3 does not apply, which gives three applicable places for two
// distinct applicable ids. The counts below rest on this shape.
std::vector<Section> checklist() {
  Operation na_op{"op3", "C"};
  na_op.applicable = false;
  return {Section{"S1", {Operation{"op2", "A"}, Operation{"op10", "B"}}}, Section{"S2", {na_op, Operation{"op2", "D"}}}};
}

TEST(CahierVtCounts, UnpointedOperations) {
  Fiche sheet;
  // No pointage at all: every applicable operation counts (op2 twice).
  EXPECT_EQ(count_unpointed_operations(checklist(), sheet), 3u);
  struct Row {
    std::string name;
    Record record;  // the pointage of op10
    // The two places of op2 have no record in these rows and always give 2; op10 adds 1 when its
    // pointage is incomplete.
    std::size_t unpointed;
  };
  std::vector<Row> rows = {
      {"a complete pointage", {"C", "DUPONT", "2024-01-31", ""}, 2},
      {"NA between spaces needs nothing else", {" NA\t", "", "", ""}, 2},
      {"na is not NA", {"na", "", "", ""}, 3},
      {"a blank value", {" \u00a0", "DUPONT", "2024-01-31", ""}, 3},
      {"a blank name", {"C", "  ", "2024-01-31", ""}, 3},
      {"no date", {"C", "DUPONT", "", ""}, 3},
      {"a date of spaces counts as a date", {"C", "DUPONT", " ", ""}, 2},
  };
  for (const auto& row : rows) {
    // The whole map is replaced, so nothing from the previous row remains.
    sheet.records = {{"op10", row.record}};
    EXPECT_EQ(count_unpointed_operations(checklist(), sheet), row.unpointed) << row.name;
  }
  // A pointage of an operation that does not apply counts like any other.
  sheet.records = {{"op3", Record{"C", "", "", ""}}};
  // Two for op2, one for op10 and one for op3, whose record has a value but no name or date: 4.
  EXPECT_EQ(count_unpointed_operations(checklist(), sheet), 4u);
}

TEST(CahierVtCounts, UnpointedCells) {
  Installation row;
  EXPECT_EQ(count_unpointed_cells(checklist(), row), 3u);
  // One "C" covers op2 in both sections, the blank op10 counts, and the empty op3 is ignored since
  // it does not apply: 1.
  row.cells = {{"op2", "C"}, {"op10", " "}, {"op3", ""}};
  EXPECT_EQ(count_unpointed_cells(checklist(), row), 1u);
  row.cells["op10"] = "R3";
  EXPECT_EQ(count_unpointed_cells(checklist(), row), 0u);
}

TEST(CahierVtCounts, Sets) {
  // The set takes op3 although it does not apply, and op2 once. Order is by bytes, so "op10" comes
  // before "op2".
  EXPECT_EQ(operation_id_set(checklist()), (std::set<std::string>{"op10", "op2", "op3"}));
  RecordMap a{{"b", {}}, {"a", {}}};
  // Keys differing in case stay apart, and "B" sorts before "a".
  RecordMap b{{"B", {}}, {"a", {}}};
  EXPECT_EQ(union_of_record_keys(a, b), (std::set<std::string>{"B", "a", "b"}));
  EXPECT_EQ(union_of_cell_keys({{"x", "1"}}, {{"X", ""}, {"x", "2"}}), (std::set<std::string>{"X", "x"}));
  // Number 7 is lifted twice and appears once in the result; number 1 has no lift and is left out.
  std::vector<Reserve> reserves(4);
  reserves[0].number = 7;
  reserves[0].lift = Lift{};
  reserves[1].number = 3;
  reserves[1].lift = Lift{};
  reserves[2].number = 7;
  reserves[2].lift = Lift{};
  reserves[3].number = 1;  // open
  EXPECT_EQ(lifted_reserve_numbers(reserves), (std::set<std::uint32_t>{3, 7}));
  EXPECT_TRUE(lifted_reserve_numbers({}).empty());
  // The last number is the largest a 32-bit unsigned integer can hold and must come through
  // unchanged.
  std::vector<std::uint32_t> numbers{5, 1, 5, 4294967295u};
  EXPECT_EQ(collect_number_set(numbers), (std::set<std::uint32_t>{1, 5, 4294967295u}));
}

TEST(CahierVtCounts, CellTextsRowByRowInKeyOrder) {
  Installation r1;
  r1.cells = {{"op2", "b"}, {"op10", "a"}};
  Installation r2;
  r2.cells = {{"A", "c"}};
  // The texts are views into the rows: the rows outlive them.
  const std::vector<Installation> rows{r1, r2};
  // Keys are sorted inside a row, so op10 gives "a" before op2 gives "b". Rows are not merged: key
  // "A" would sort first, yet its text "c" comes last.
  auto texts = installation_cell_texts(rows);
  EXPECT_EQ(texts, (std::vector<std::string_view>{"a", "b", "c"}));
}

}  // namespace

}  // namespace unit_protocol_cahier_vt_counts
