// What a book still lacks before it can be closed.

#include "protocol/cahier_vt/completeness.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "book_fixture.hpp"

namespace unit_protocol_cahier_vt_completeness {
namespace {

using namespace qv::protocol::cahier_vt;
using qv::protocol::cahier_vt::testing::fixture_book;

// The comparison is on the whole vector, so it fixes the order too: the cover page first, then the
// sheets by number. A checklist sheet gets one line with a count, while a group names the row at
// fault, here C2.
TEST(CahierVtCompleteness, TheFixtureBookListsOneIssuePerGap) {
  EXPECT_EQ(cahier_completeness_issues(fixture_book()), (std::vector<std::string>{
                                                            "Page de garde : nom et date du responsable des VT",
                                                            "Fiche 1 (Poste A) : 1 opération(s) non pointée(s)",
                                                            "Fiche 2 (Signaux C) / C2 : pointage ou visa incomplet",
                                                            "Fiche 3 (Relais) : relevé vide",
                                                            "Fiche 4 (Vide) : aucune installation",
                                                        }));
}

// `change` edits a book that has already been completed, so `issues` holds just what that edit
// causes; an empty list means the edit opens no gap.
struct Case {
  std::string name;
  std::function<void(CahierVt&)> change;
  std::vector<std::string> issues;
};

TEST(CahierVtCompleteness, Cases) {
  // Every gap of the fixture filled but the one a case opens.
  auto complete = [](CahierVt& b) {
    // The date alone closes the cover page gap, because the fixture already has a name there.
    b.header.responsible.date = "2024-03-04";
    b.fiches[0].records["u2"].date = "2024-03-02";
    b.fiches[1].installations[1].name = "MARTIN";
    b.fiches[1].installations[1].date = "2024-03-02";
    // One default-built entry is enough to end the "relevé vide" issue, so its fields may stay
    // empty.
    b.fiches[2].material.resize(1);
    // The sheet without rows is dropped rather than filled. It is the last one, so indices 0 to 2
    // used by the cases keep their meaning.
    b.fiches.pop_back();
  };
  const std::vector<Case> cases = {
      {"complete", [](CahierVt&) {}, {}},
      {"no VT sheet", [](CahierVt& b) { b.fiches.clear(); }, {"Pièce 4 : aucune fiche de VT"}},
      {"manager name of spaces",
       [](CahierVt& b) { b.header.responsible.name = "  "; },
       {"Page de garde : nom et date du responsable des VT"}},
      {"no record counts every applicable operation",
       [](CahierVt& b) { b.fiches[0].records.clear(); },
       {"Fiche 1 (Poste A) : 2 opération(s) non pointée(s)"}},
      {"a record on a non-applicable operation counts when incomplete",
       [](CahierVt& b) {
         // u3 does not apply and may go without a record, but once it has one with a value and no
         // name or date, it is counted: 0 becomes 1.
         b.fiches[0].records["u3"] = Record{"C", "", "", ""};
       },
       {"Fiche 1 (Poste A) : 1 opération(s) non pointée(s)"}},
      {"NA between spaces needs no name or date",
       [](CahierVt& b) {
         b.fiches[0].records["u2"] = Record{" NA ", "", "", ""};
       },
       {}},
      {"a row all NA needs no visa",
       [](CahierVt& b) {
         // The visa is waived because both cells hold exactly "NA"; name and date are both emptied
         // to show it.
         auto& row = b.fiches[1].installations[1];
         row.cells = {{"op-a", "NA"}, {"op-b", "NA"}};
         row.name.clear();
         row.date.clear();
       },
       {}},
      {"a cell NA after a space counts as pointed",
       [](CahierVt& b) {
         // The space makes the difference from the case above: " NA" passes as a pointed cell but
         // does not earn the waiver, so the missing date is reported.
         auto& row = b.fiches[1].installations[1];
         row.cells = {{"op-a", " NA"}, {"op-b", "NA"}};
         row.date.clear();
       },
       {"Fiche 2 (Signaux C) / C2 : pointage ou visa incomplet"}},
      {"an applicable cell missing",
       [](CahierVt& b) { b.fiches[1].installations[0].cells.erase("op-b"); },
       {"Fiche 2 (Signaux C) / C1 : pointage ou visa incomplet"}},
      {"a non-applicable cell may stay empty",
       [](CahierVt& b) { b.fiches[1].installations[0].cells.erase("op-c"); },
       {}},
      {"a group whose generic sheet is gone gets no row issue",
       [](CahierVt& b) {
         // Without the generic sheet there is no list of operations to hold the rows against, so
         // even a row with no cells raises nothing.
         b.fiches[1].generic_id = "gone";
         b.fiches[1].installations[0].cells.clear();
       },
       {}},
      {"a group without rows, generic sheet gone",
       [](CahierVt& b) {
         // The check for an empty group does not depend on the generic sheet, so this issue
         // survives its loss.
         b.fiches[1].generic_id = "gone";
         b.fiches[1].installations.clear();
       },
       {"Fiche 2 (Signaux C) : aucune installation"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh book per case keeps one edit from leaking into the next, and completing it must come
    // before the change, or the gap just opened could be filled again.
    CahierVt book = fixture_book();
    complete(book);
    c.change(book);
    EXPECT_EQ(cahier_completeness_issues(book), c.issues);
  }
}

}  // namespace

}  // namespace unit_protocol_cahier_vt_completeness
