/*
 * Decides whether an NS1 extraction, review, publication, request or policy is acceptable, and
 * answers the first failure as a validation error. `validate_ns1_extraction` settles size and row
 * structure; `check_review` relies on that having been done for both versions, then compares them
 * row by row by position. `check_extraction_qualified` asks for more than the structure check, so
 * an extraction can be well formed and still not be ready to publish. The functions keep no state
 * between calls, and sizes are counted in bytes of the text that `to_text` writes.
 */
#include "protocol/ns1/rules.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <unordered_set>

#include "domain/text.hpp"
#include "domain/time.hpp"

namespace qv::protocol::ns1 {
namespace {

// `incomplete` is a legal kind for a stored row but blocks `check_extraction_qualified`;
// `excluded_incomplete` does not block it, but needs a review note in `check_review`.
constexpr std::array<std::string_view, 5> kKinds = {"empty", "material", "reserved", "incomplete",
                                                    "excluded_incomplete"};

bool one_of(std::string_view word, std::span<const std::string_view> words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

Status invalid(std::string_view message) { return fail(AppError::validation(message)); }

// The extraction written as compact text is at most `limit` bytes. Rows are written one at a time so that an
// oversized extraction is refused without holding its whole text.
bool written_within(const Extraction& extraction, std::size_t limit) {
  // Everything but the rows is copied, so the shell's text is the full text with an empty list. A
  // field added to `Extraction` must be copied here too, or its bytes go uncounted.
  Extraction shell;
  shell.boards = extraction.boards;
  shell.expected = extraction.expected;
  shell.notes = extraction.notes;
  shell.errors = extraction.errors;
  shell.extractor = extraction.extractor;
  std::size_t total = to_text(shell).size();
  if (total > limit) return false;
  for (std::size_t i = 0; i < extraction.rows.size(); ++i) {
    // The extra byte is the comma before each row after the first: three rows of 100 bytes add
    // 302.
    total += to_text(extraction.rows[i]).size() + (i > 0 ? 1 : 0);
    if (total > limit) return false;
  }
  return true;
}

// Corners must be ordered and the box must have some width and height. The finite test is needed
// on top of the comparisons, since an infinite x1 would satisfy b[0] < b[2].
bool box_is_valid(const std::array<double, 4>& b) {
  for (double v : b)
    if (!std::isfinite(v)) return false;
  return b[0] < b[2] && b[1] < b[3];
}

// The three sizes are tested first because the loop indexes the lists up to 13. `keys` holds views
// into the rows' own strings, so the rows must outlive it and stay unchanged while it is in use.
Status check_row(const Row& row, std::uint32_t pages, std::unordered_set<std::string_view>& keys) {
  if (row.states.size() != kCellsPerRow || row.cells.size() != kCellsPerRow || row.raw.size() != kCellsPerRow)
    return invalid(kBadRowMessage);
  for (std::size_t i = 0; i < kCellsPerRow; ++i) {
    const auto state = cell_state(row.states[i]);
    const std::string& cell = row.cells[i];
    if (!state) return invalid(kBadRowMessage);
    switch (*state) {
      case CellState::kEmpty:
        if (!cell.empty()) return invalid(kBadRowMessage);
        break;
      // The match is on the exact text: "0" passes, "0.0" or an empty cell does not.
      case CellState::kZero:
        if (cell != "0") return invalid(kBadRowMessage);
        break;
      case CellState::kValue:
      case CellState::kUncertain:
      case CellState::kNotApplicable:
        break;
    }
    if (cell.size() > kMaxCellBytes) return invalid(kBadRowMessage);
  }
  // Rows start at board 2, which agrees with `check_extraction_qualified`, where board 1 only has
  // to be present without anomalies. With `pages` at 0 no row can pass.
  if (row.page < 1 || row.page > pages || row.board < 2) return invalid(kBadRowMessage);
  if (!keys.insert(row.key).second) return invalid(kBadRowMessage);
  if (row.box && !box_is_valid(*row.box)) return invalid(kBadRowMessage);
  if (!one_of(row.kind, kKinds)) return invalid(kBadRowMessage);
  return {};
}

// Two absent boxes are equal, one absent box is a difference, and coordinates are compared
// exactly, without tolerance.
bool same_box(const std::optional<std::array<double, 4>>& a, const std::optional<std::array<double, 4>>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || *a == *b;
}

}  // namespace

// The view points into the row, so it must not be kept after the row is changed or destroyed.
std::string_view cell_at(const Row& row, std::size_t i) {
  return i < row.cells.size() ? std::string_view(row.cells[i]) : std::string_view();
}

// The cheap counts come before `written_within`, so an extraction with too many rows is refused
// without writing any. Keys must be unique across the whole extraction, not just within a board.
Status validate_ns1_extraction(const Extraction& extraction, std::uint32_t pages, std::size_t max_written_bytes) {
  if (extraction.rows.size() > kMaxRows || extraction.boards.size() > kMaxBoards ||
      extraction.notes.size() > kMaxNotesBytes || !written_within(extraction, max_written_bytes))
    return invalid(kTooLargeImportMessage);
  std::unordered_set<std::string_view> keys;
  keys.reserve(extraction.rows.size());
  for (const Row& row : extraction.rows) TRY(check_row(row, pages, keys));
  return {};
}

Status check_review(const Extraction& stored, const Extraction& next) {
  if (to_text(next.boards) != to_text(stored.boards) || next.rows.size() != stored.rows.size() ||
      next.notes != stored.notes || next.expected != stored.expected || next.errors != stored.errors)
    return invalid(kCoverageLockedMessage);
  // Rows are paired by index, so a reordered list fails on its keys even if its content is the
  // same. `qualified`, `family` and `identity` are not compared: a reviewer can set them without a
  // note.
  for (std::size_t i = 0; i < next.rows.size(); ++i) {
    const Row& row = next.rows[i];
    const Row& before = stored.rows[i];
    const bool changed =
        row.cells != before.cells || row.states != before.states || row.marks != before.marks || row.kind != before.kind;
    // An `excluded_incomplete` row needs its note even when nothing in it changed. This test
    // precedes the evidence test, so a row failing both gets the sentence about the note.
    if ((changed || row.kind == "excluded_incomplete") && !text::is_non_blank(row.review_note)) {
      // The third cell names the row in the message; the fallback word avoids reading past a
      // shorter row.
      const std::string marker = row.cells.size() < 3 ? std::string("inconnu") : row.cells[2];
      return invalid("Planche " + std::to_string(row.board) + ", repère " + marker +
                     " : justifiez la correction ou l’exclusion dans la note de contrôle avant d’enregistrer.");
    }
    if (row.key != before.key || row.raw != before.raw || !same_box(row.box, before.box) || row.page != before.page ||
        row.board != before.board || row.anomalies != before.anomalies)
      return invalid(kEvidenceMessage);
  }
  return {};
}

Status check_extraction_qualified(const Extraction& extraction) {
  if (extraction.expected < 2 || !extraction.errors.empty() || extraction.notes.empty())
    return invalid(kIncompleteReportMessage);
  for (std::uint32_t number = 1; number <= extraction.expected; ++number) {
    const Board* found = nullptr;
    std::size_t count = 0;
    for (const Board& b : extraction.boards) {
      if (b.board != number) continue;
      ++count;
      found = &b;
    }
    // The count is tested first, so `found` is not null when it is read.
    if (count != 1 || !found->anomalies.empty()) return invalid(kMissingBoardsMessage);
    if (number < 2) continue;
    if (found->columns != kCellsPerRow || found->rows == 0) return invalid(kMissingBoardsMessage);
    // The page must match as well as the board: if board 3 declares 12 rows on page 5 and one of
    // them carries page 6, only 11 are counted and the publication is refused.
    const auto on_board = std::count_if(extraction.rows.begin(), extraction.rows.end(), [&](const Row& r) {
      return r.board == number && r.page == found->page;
    });
    if (static_cast<std::uint64_t>(on_board) != found->rows) return invalid(kMissingBoardsMessage);
  }
  for (const Row& row : extraction.rows)
    if (!row.qualified || row.kind == "incomplete") return invalid(kUnqualifiedMessage);
  return {};
}

Status check_request_limits(const Request& request) {
  if (request.lines.size() > kMaxLines) return invalid(kLimitsMessage);
  for (const Line& line : request.lines) {
    // A supply reference needs a source, while a source without a reference is accepted.
    if (line.quantity < 1 || line.quantity > kMaxQuantity || line.destination.size() > kMaxDestinationBytes ||
        line.note.size() > kMaxNoteBytes || (!line.supply_reference.empty() && line.supply_source.empty()))
      return invalid(kLimitsMessage);
  }
  for (std::uint64_t column : request.columns)
    if (column > kMaxColumn) return invalid(kLimitsMessage);
  if (request.reference.size() > kMaxReferenceBytes) return invalid(kLimitsMessage);
  // Individual limits do not bound the sum, so the whole text is measured too. It comes last
  // because it writes the entire request.
  if (to_text(request).size() > kMaxRequestBytes) return invalid(kLimitsMessage);
  return {};
}

Status check_policy(const Policy& policy) {
  if (!text::is_non_blank(policy.provenance) || !text::is_non_blank(policy.organization) ||
      (!policy.expires.empty() && !time::is_calendar_date(policy.expires)))
    return invalid(kPolicyScopeMessage);
  return {};
}

}  // namespace qv::protocol::ns1
