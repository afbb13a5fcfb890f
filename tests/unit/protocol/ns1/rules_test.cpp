// The NS1 record rules: the structure of an extraction, what a review may change, the coverage a publication
// needs and the limits of a request, each on the accepted and the refused side of its limit.

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "protocol/ns1/rules.hpp"

namespace qv::protocol::ns1 {
namespace unit_protocol_ns1_rules {

namespace {

// The largest possible size, passed as the bound on the written text so that this bound cannot
// decide a case and each refusal comes from the limit under test.
constexpr std::size_t kNoBound = std::numeric_limits<std::size_t>::max();

// Makes a row that satisfies the structure rules. The key is built into the third and fifth cells,
// so key "2" gives the marker "A2" that the review messages quote.
Row make_row(const std::string& key, std::uint32_t board = 2, std::uint32_t page = 2) {
  Row r;
  r.key = key;
  r.page = page;
  r.board = board;
  r.cells = {"Éclisse", "N 1", "A" + key, "", "C-" + key, "2", "0", "", "", "", "", "", ""};
  // One state per cell, and each must agree with its text: the fourth cell is blank and so
  // "empty", the seventh is "0" and so "zero". A test that edits either cell without its state
  // makes the row invalid.
  r.states = {"value", "value", "value", "empty", "value", "value", "zero", "empty",
              "empty", "empty", "empty", "empty", "empty"};
  // The raw cells start equal to the cells. Reviews may correct `cells`, while a change to `raw`
  // counts as altered evidence.
  r.raw = r.cells;
  r.kind = "material";
  r.qualified = true;
  r.family = "Éclissage";
  return r;
}

// Makes an extraction that passes both the structure check and, with its default two rows, the
// publication check. Keys count up from "1", which keeps them distinct.
Extraction make_extraction(std::size_t rows = 2) {
  Extraction e;
  for (std::size_t i = 0; i < rows; ++i) e.rows.push_back(make_row(std::to_string(i + 1)));
  e.boards.push_back(Board{1, 1, 0, 0, 0, 0, {}});
  // This board carries the thirteen columns and a row count taken from `rows`, so it stays
  // consistent with the rows made above, which are placed on board 2 by default.
  e.boards.push_back(Board{2, 2, 13, static_cast<std::uint32_t>(rows), static_cast<std::uint32_t>(rows), 0, {}});
  // Matches the two boards added above. Publication looks for boards 1 up to this number.
  e.expected = 2;
  e.notes = "Couverture complète";
  e.extractor = "layout-3";
  return e;
}

// Reduces a status to text, giving "ok" for success, so that one string comparison covers both
// outcomes.
std::string message(const Status& s) { return s ? std::string("ok") : s.error().message(); }

// Each case changes one thing in a valid extraction. Copied rows share a key, so the case of
// 10,000 rows renumbers them to pass. The case of 10,001 rows leaves the repeated keys in place
// and still expects the too-large message, which shows that the count is judged before the rows.
TEST(Ns1Rules, ExtractionStructure) {
  struct Case {
    const char* name;
    std::function<void(Extraction&)> change;
    std::string expected;
  } cases[] = {
      {"as made", [](Extraction&) {}, "ok"},
      {"10,000 rows", [](Extraction& e) { e.rows.resize(10'000, make_row("x")); for (std::size_t i = 0; i < e.rows.size(); ++i) e.rows[i].key = std::to_string(i); }, "ok"},
      {"10,001 rows", [](Extraction& e) { e.rows.resize(10'001, make_row("x")); }, std::string(kTooLargeImportMessage)},
      {"501 boards", [](Extraction& e) { e.boards.resize(501); }, std::string(kTooLargeImportMessage)},
      {"notes of 100,001 bytes", [](Extraction& e) { e.notes.assign(100'001, 'n'); }, std::string(kTooLargeImportMessage)},
      {"notes of 100,000 bytes", [](Extraction& e) { e.notes.assign(100'000, 'n'); }, "ok"},
      {"12 states", [](Extraction& e) { e.rows[0].states.pop_back(); }, std::string(kBadRowMessage)},
      {"no states", [](Extraction& e) { e.rows[0].states.clear(); }, std::string(kBadRowMessage)},
      {"unknown state", [](Extraction& e) { e.rows[0].states[3] = "vide"; }, std::string(kBadRowMessage)},
      {"14 cells", [](Extraction& e) { e.rows[0].cells.push_back(""); }, std::string(kBadRowMessage)},
      {"12 raw", [](Extraction& e) { e.rows[0].raw.pop_back(); }, std::string(kBadRowMessage)},
      {"empty state, text cell", [](Extraction& e) { e.rows[0].cells[3] = "x"; }, std::string(kBadRowMessage)},
      {"zero state, 0.0", [](Extraction& e) { e.rows[0].cells[6] = "0.0"; }, std::string(kBadRowMessage)},
      {"cell of 20,000 bytes", [](Extraction& e) { e.rows[0].cells[0].assign(20'000, 'c'); }, "ok"},
      {"cell of 20,001 bytes", [](Extraction& e) { e.rows[0].cells[0].assign(20'001, 'c'); }, std::string(kBadRowMessage)},
      {"page 0", [](Extraction& e) { e.rows[0].page = 0; }, std::string(kBadRowMessage)},
      {"page 12 of 12", [](Extraction& e) { e.rows[0].page = 12; }, "ok"},
      {"page 13 of 12", [](Extraction& e) { e.rows[0].page = 13; }, std::string(kBadRowMessage)},
      {"board 1", [](Extraction& e) { e.rows[0].board = 1; }, std::string(kBadRowMessage)},
      {"repeated key", [](Extraction& e) { e.rows[1].key = e.rows[0].key; }, std::string(kBadRowMessage)},
      {"box x0 = x1", [](Extraction& e) { e.rows[0].box = std::array<double, 4>{1, 1, 1, 2}; }, std::string(kBadRowMessage)},
      {"box infinite", [](Extraction& e) { e.rows[0].box = std::array<double, 4>{1, 2, 3, INFINITY}; }, std::string(kBadRowMessage)},
      {"box ordered", [](Extraction& e) { e.rows[0].box = std::array<double, 4>{1, 2, 3, 4}; }, "ok"},
      {"unknown kind", [](Extraction& e) { e.rows[0].kind = "materiel"; }, std::string(kBadRowMessage)},
  };
  for (const auto& c : cases) {
    // A new extraction per case keeps the changes from adding up.
    Extraction e = make_extraction();
    c.change(e);
    // The argument 12 is the highest page a row may name: page 12 passes, pages 0 and 13 do not.
    EXPECT_EQ(message(validate_ns1_extraction(e, 12, kNoBound)), c.expected) << c.name;
  }
}

TEST(Ns1Rules, WrittenExtractionBound) {
  // An extraction whose stored text would exceed the bound is refused as too large, even when every row
  // passes its own limits; one byte of room is enough.
  Extraction e = make_extraction(3);
  // The bound is measured against the length of `to_text`, so the test takes the exact size from
  // the writer instead of fixing a number that would shift with the format.
  const std::size_t written = to_text(e).size();
  // The bound is inclusive: a text of exactly `written` bytes passes, and lowering the bound by
  // one refuses it.
  EXPECT_EQ(message(validate_ns1_extraction(e, 12, written)), "ok");
  EXPECT_EQ(message(validate_ns1_extraction(e, 12, written - 1)), kTooLargeImportMessage);
}

// Compares a stored extraction with an edited copy. Three outcomes are possible besides success: a
// change to evidence, a change to the locked coverage, or a correction that lacks its note. The
// qualified flag, note, identity and extractor may change freely, and a note of only spaces and
// tabs counts as missing.
TEST(Ns1Rules, Review) {
  const Extraction stored = make_extraction(3);
  struct Case {
    const char* name;
    std::function<void(Extraction&)> change;
    std::string expected;
  } cases[] = {
      {"qualified flags and notes only",
       [](Extraction& e) { e.rows[0].qualified = false; e.rows[1].review_note = "vu"; e.rows[2].identity = "m"; },
       "ok"},
      {"cell edited without note", [](Extraction& e) { e.rows[1].cells[0] = "Autre"; },
       "Planche 2, repère A2 : justifiez la correction ou l’exclusion dans la note de contrôle avant d’enregistrer."},
      {"cell edited with a blank note", [](Extraction& e) { e.rows[1].cells[0] = "Autre"; e.rows[1].review_note = " \t"; },
       "Planche 2, repère A2 : justifiez la correction ou l’exclusion dans la note de contrôle avant d’enregistrer."},
      {"cell edited with a note", [](Extraction& e) { e.rows[1].cells[0] = "Autre"; e.rows[1].review_note = "coquille"; }, "ok"},
      {"marks changed", [](Extraction& e) { e.rows[0].marks = {"npa"}; },
       "Planche 2, repère A1 : justifiez la correction ou l’exclusion dans la note de contrôle avant d’enregistrer."},
      {"excluded without change", [](Extraction& e) { e.rows[2].kind = "excluded_incomplete"; e.rows[2].review_note = "x"; }, "ok"},
      {"raw changed", [](Extraction& e) { e.rows[0].raw[0] = "x"; }, std::string(kEvidenceMessage)},
      {"box added", [](Extraction& e) { e.rows[0].box = std::array<double, 4>{1, 2, 3, 4}; }, std::string(kEvidenceMessage)},
      {"anomaly added", [](Extraction& e) { e.rows[0].anomalies = {"tache"}; }, std::string(kEvidenceMessage)},
      {"row removed", [](Extraction& e) { e.rows.pop_back(); }, std::string(kCoverageLockedMessage)},
      {"board changed", [](Extraction& e) { e.boards[1].materials = 1; }, std::string(kCoverageLockedMessage)},
      {"notes changed", [](Extraction& e) { e.notes += "."; }, std::string(kCoverageLockedMessage)},
      {"extractor changed", [](Extraction& e) { e.extractor = "autre"; }, "ok"},
  };
  for (const auto& c : cases) {
    // Each case edits its own copy, because `stored` must remain the reference for the next one.
    Extraction next = stored;
    c.change(next);
    EXPECT_EQ(message(check_review(stored, next)), c.expected) << c.name;
  }
  // An excluded row needs its note at every review, even unchanged.
  Extraction excluded = stored;
  // The row is already excluded on the stored side, so the only difference between the two
  // extractions is the cleared note.
  excluded.rows[2].kind = "excluded_incomplete";
  excluded.rows[2].review_note = "x";
  Extraction again = excluded;
  again.rows[2].review_note = "";
  EXPECT_NE(message(check_review(excluded, again)), "ok");
  // A row of fewer than three cells is named "inconnu".
  Extraction short_stored = stored;
  // Both sides are cut to two cells, so the sole difference is the second cell and the refusal is
  // about the missing note. The third cell, which normally supplies the marker, does not exist.
  short_stored.rows[0].cells = {"a", "b"};
  Extraction short_next = short_stored;
  short_next.rows[0].cells = {"a", "c"};
  EXPECT_EQ(message(check_review(short_stored, short_next)),
            "Planche 2, repère inconnu : justifiez la correction ou l’exclusion dans la note de contrôle avant "
            "d’enregistrer.");
}

// Publication looks at a single extraction, without a stored one to compare. Boards 1 to
// `expected` must each appear exactly once: with `expected` at 3, boards 1 and 2 are found and 3
// is missing. A board numbered 9 lies outside that range, so its anomaly and its one column are
// ignored. A row's `qualified` flag is not enough when its kind is "incomplete".
TEST(Ns1Rules, PublicationCoverage) {
  struct Case {
    const char* name;
    std::function<void(Extraction&)> change;
    std::string expected;
  } cases[] = {
      {"complete", [](Extraction&) {}, "ok"},
      {"expected 1", [](Extraction& e) { e.expected = 1; }, std::string(kIncompleteReportMessage)},
      {"an error", [](Extraction& e) { e.errors = {"page 3"}; }, std::string(kIncompleteReportMessage)},
      {"no notes", [](Extraction& e) { e.notes.clear(); }, std::string(kIncompleteReportMessage)},
      {"board 3 missing", [](Extraction& e) { e.expected = 3; }, std::string(kMissingBoardsMessage)},
      {"board 2 twice", [](Extraction& e) { e.boards.push_back(e.boards[1]); }, std::string(kMissingBoardsMessage)},
      {"12 columns", [](Extraction& e) { e.boards[1].columns = 12; }, std::string(kMissingBoardsMessage)},
      {"rows count differs", [](Extraction& e) { e.boards[1].rows = 3; }, std::string(kMissingBoardsMessage)},
      {"board anomaly", [](Extraction& e) { e.boards[0].anomalies = {"x"}; }, std::string(kMissingBoardsMessage)},
      {"board above expected ignored", [](Extraction& e) { e.boards.push_back(Board{9, 9, 1, 0, 0, 0, {"x"}}); }, "ok"},
      {"unqualified row", [](Extraction& e) { e.rows[0].qualified = false; }, std::string(kUnqualifiedMessage)},
      {"qualified incomplete row", [](Extraction& e) { e.rows[0].kind = "incomplete"; }, std::string(kUnqualifiedMessage)},
  };
  for (const auto& c : cases) {
    // Starts from an extraction that is ready to publish, so each refusal is due to the one
    // change.
    Extraction e = make_extraction();
    c.change(e);
    EXPECT_EQ(message(check_extraction_qualified(e)), c.expected) << c.name;
  }
}

// Makes a request within the limits. The columns include 6, the highest one accepted, and the
// lines are identical, so repeating a row is not a reason for refusal.
Request make_request(std::size_t lines = 1) {
  Request r;
  r.reference = "DM-1";
  for (std::size_t i = 0; i < lines; ++i) r.lines.push_back(Line{"r1", std::nullopt, 1, "", "", "", ""});
  r.columns = {0, 3, 6};
  return r;
}

// All refusals share one message, so the case name is what tells the limits apart. In the last
// case `resize` keeps the existing line and adds 100 more with notes of 20,000 bytes each. The
// notes alone come to 2,000,000 bytes, and the keys and other values around them push the written
// text over the limit.
TEST(Ns1Rules, RequestLimits) {
  struct Case {
    const char* name;
    std::function<void(Request&)> change;
    bool ok;
  } cases[] = {
      {"as made", [](Request&) {}, true},
      {"1,000 lines", [](Request& r) { r.lines.resize(1'000, r.lines[0]); }, true},
      {"1,001 lines", [](Request& r) { r.lines.resize(1'001, r.lines[0]); }, false},
      {"no lines", [](Request& r) { r.lines.clear(); }, true},
      {"quantity 0", [](Request& r) { r.lines[0].quantity = 0; }, false},
      {"quantity 100,000", [](Request& r) { r.lines[0].quantity = 100'000; }, true},
      {"quantity 100,001", [](Request& r) { r.lines[0].quantity = 100'001; }, false},
      {"destination of 500 bytes", [](Request& r) { r.lines[0].destination.assign(500, 'd'); }, true},
      {"destination of 501 bytes", [](Request& r) { r.lines[0].destination.assign(501, 'd'); }, false},
      {"note of 20,001 bytes", [](Request& r) { r.lines[0].note.assign(20'001, 'n'); }, false},
      {"supply reference without source", [](Request& r) { r.lines[0].supply_reference = "SR"; }, false},
      {"supply reference with source", [](Request& r) { r.lines[0].supply_reference = "SR"; r.lines[0].supply_source = "SAP"; }, true},
      {"column 6", [](Request& r) { r.columns = {6}; }, true},
      {"column 7", [](Request& r) { r.columns = {7}; }, false},
      {"reference of 200 bytes", [](Request& r) { r.reference.assign(200, 'r'); }, true},
      {"reference of 201 bytes", [](Request& r) { r.reference.assign(201, 'r'); }, false},
      {"over 2,000,000 bytes written", [](Request& r) { r.lines.resize(101, Line{"r1", std::nullopt, 1, "", std::string(20'000, 'n'), "", ""}); }, false},
  };
  for (const auto& c : cases) {
    Request r = make_request();
    c.change(r);
    // The table stores only whether the request passes, since there is a single refusal message to
    // expect.
    EXPECT_EQ(message(check_request_limits(r)), c.ok ? "ok" : std::string(kLimitsMessage)) << c.name;
  }
}

// An empty expiry is accepted, so a policy may have no end date. The organization and the
// provenance must hold more than white space.
TEST(Ns1Rules, PolicyScope) {
  EXPECT_EQ(message(check_policy(Policy{"SNCF", "", false, "Achat"})), "ok");
  EXPECT_EQ(message(check_policy(Policy{"SNCF", "2026-02-28", true, "Achat"})), "ok");
  // The first two policies are blank in one required text. The third has the right date pattern
  // but a day that February does not have, so the calendar is checked as well as the shape. The
  // fourth writes the day first with slashes.
  for (const Policy& p : {Policy{" ", "", false, "Achat"}, Policy{"SNCF", "", false, "\t"},
                          Policy{"SNCF", "2026-02-30", false, "Achat"}, Policy{"SNCF", "28/02/2026", false, "Achat"}})
    EXPECT_EQ(message(check_policy(p)), kPolicyScopeMessage) << p.organization << "|" << p.expires;
}

}  // namespace
}  // namespace unit_protocol_ns1_rules
}  // namespace qv::protocol::ns1
