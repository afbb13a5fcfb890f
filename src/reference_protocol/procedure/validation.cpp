/*
 * Decides whether a procedure document is acceptable and returns the message of the first broken
 * rule, so the order of the checks decides which message a document with several faults gets.
 * validate_procedure_document settles the mode, checks formats and conditions over a flat list of
 * blocks, then the header, and only then sends a Walk through sections and blocks. The Walk
 * remembers the ids seen, the block count and whether content was found; the last two feed the
 * final publication test. The size test comes last because it has to build the whole text.
 */
#include "reference_protocol/procedure/validation.hpp"

#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "domain/text.hpp"
#include "reference_protocol/procedure/criterion.hpp"
#include "reference_protocol/rfc3339.hpp"
#include "reference_protocol/validation.hpp"

namespace qv::reference_protocol::procedure {
namespace {

constexpr std::string_view kMode = "Mode documentaire inconnu";
constexpr std::string_view kFormatInvalid = "Mise en forme invalide";
constexpr std::string_view kSchema = "Version de schéma non prise en charge";
constexpr std::string_view kIdentity = "Identité documentaire incomplète";
constexpr std::string_view kDocumentTooLarge = "Document trop volumineux";
constexpr std::string_view kDistribution = "Périmètre de diffusion non pris en charge";
constexpr std::string_view kSource = "Source invalide";
constexpr std::string_view kEffectiveAt = "Date d'effet invalide";
constexpr std::string_view kSection = "Identifiant de section absent ou dupliqué";
constexpr std::string_view kRichTableTooLarge = "Tableau riche trop volumineux";
constexpr std::string_view kBlock = "Bloc invalide ou dupliqué";
constexpr std::string_view kSourcePage = "Page source invalide";
constexpr std::string_view kTableTooLarge = "Tableau trop volumineux";
constexpr std::string_view kTooManySpans = "Trop de fusions de cellules";
constexpr std::string_view kUnverified = "Bloc non vérifié ou ambigu : publication interdite";
constexpr std::string_view kBranchChoices = "Une branche exige au moins deux choix explicites validés";
constexpr std::string_view kNoCriterion = "Définition de mesure absente";
constexpr std::string_view kFigureSource = "Figure sans ressource source vérifiable";
constexpr std::string_view kEmptyBlock = "Bloc vide : contenu requis";
constexpr std::string_view kCalculation = "Règle de calcul métier non homologuée";
constexpr std::string_view kPublication = "Contenu, droits, propriétaire, diffusion et date d'effet requis";
constexpr std::string_view kTooLargeNative = "Document natif trop volumineux";
constexpr std::string_view kNoBranch = "Condition sans branche antérieure";
constexpr std::string_view kUnknownChoice = "Choix conditionnel inconnu";
constexpr std::string_view kDuplicateCell = "Cellule riche dupliquée";
constexpr std::string_view kCellOutside = "Cellule riche hors tableau";
constexpr std::string_view kCellAlign = "Alignement de cellule invalide";
constexpr std::string_view kCellColour = "Couleur de cellule invalide";
constexpr std::string_view kCellImagePlaced = "Une image de cellule ne peut être positionnée sur la page";
constexpr std::string_view kCellRich = "Texte riche de cellule incohérent";
constexpr std::string_view kMergeOverflow = "Fusion invalide";
constexpr std::string_view kMergeOutside = "Fusion hors tableau";
constexpr std::string_view kMergeOverlap = "Fusions superposées ou hors tableau";
constexpr std::string_view kMergeHides = "Une fusion ne peut masquer du contenu";

constexpr std::size_t kMaxDocumentText = 33'554'432;
// Also the row stride of the map in merges, so the table size check and the merge check must share
// this value.
constexpr std::size_t kMaxRowCells = 100;

using qv::text::blank;

// Capital A to F are refused, so a digest has one spelling only.
bool is_lower_hex_digest(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// The first block before the current one with each id, for the branch-reference rule.
using EarlierBlocks = std::unordered_map<std::string_view, const Block*>;

// An id that no earlier block has gives kNoBranch, which covers a block naming itself or a later
// one. An earlier block that is not a branch, or that lacks the choice, gives kUnknownChoice.
CheckResult check_condition(const Condition& condition, const EarlierBlocks& earlier) {
  auto it = earlier.find(condition.block_id);
  if (it == earlier.end()) return kNoBranch;
  const Block& branch = *it->second;
  if (branch.kind != Kind::kBranch) return kUnknownChoice;
  for (const auto& choice : branch.choices)
    if (choice == condition.choice) return std::nullopt;
  return kUnknownChoice;
}

// Step 2: each block's format, then its condition, in document order.
CheckResult check_formats_and_conditions(const std::vector<const Block*>& blocks) {
  EarlierBlocks earlier;
  for (const Block* block : blocks) {
    if (block->format)
      if (check_text_format(*block->format)) return kFormatInvalid;
    if (block->condition)
      if (auto bad = check_condition(*block->condition, earlier)) return bad;
    // Added after the block's own condition was checked, so a block cannot depend on itself. When
    // an id repeats, the first block is kept and the repeat is left for the Walk to refuse.
    earlier.try_emplace(block->id, block);
  }
  return std::nullopt;
}

CheckResult check_header(const Document& d) {
  if (d.schema_version != 1) return kSchema;
  if (!is_identifier(d.procedure_id) || !is_identifier(d.revision_id) || blank(d.reference) || blank(d.title) ||
      blank(d.version))
    return kIdentity;
  // size() counts bytes for the title and the reference, so an accented letter in UTF-8 uses more
  // than one.
  if (d.title.size() > 500 || d.reference.size() > 100 || d.sections.size() > 2000) return kDocumentTooLarge;
  // "local_test" passes here but still ends in kPublication, because the last test of
  // validate_procedure_document accepts "global" only.
  if (d.distribution != "global" && d.distribution != "local_test") return kDistribution;
  if (d.source && (!is_lower_hex_digest(d.source->sha256) || d.source->pages < 1 || d.source->pages > 2000))
    return kSource;
  // A missing date passes here and is refused by the final publication test; this line catches a
  // date that cannot be read.
  if (d.effective_at && !parse_rfc3339(*d.effective_at)) return kEffectiveAt;
  return std::nullopt;
}

// One run of the walk of sections and blocks.
class Walk {
 public:
  Walk(const Document& document, bool strict) : document_(document), strict_(strict) {}

  // Sections and blocks share one set of ids, so a block may not reuse the id of a section either,
  // wherever the two stand in the document.
  CheckResult sections() {
    for (const auto& section : document_.sections) {
      if (!is_identifier(section.id) || !ids_.insert(section.id).second) return kSection;
      for (const auto& block : section.blocks)
        if (auto bad = this->block(block)) return bad;
    }
    return std::nullopt;
  }

  // Meaningful once sections() has returned without a message; after a refusal both values
  // describe a walk cut short.
  std::size_t blocks_seen() const { return blocks_; }
  bool content() const { return content_; }

 private:
  CheckResult block(const Block& b) {
    // The flag covers the whole document and is never cleared: one non-blank text, source zone,
    // picture or table cell is enough. Once it is set, the scan of the rows is skipped.
    if (!blank(b.text) || (b.source && b.source->bounds) || b.image) content_ = true;
    if (!content_) {
      for (const auto& row : b.rows)
        for (const auto& cell : row)
          if (!blank(cell)) content_ = true;
    }
    if (b.layout)
      if (auto bad = check_block_layout(*b.layout)) return bad;
    if (auto bad = check_row_heights(b.row_heights)) return bad;
    if (auto bad = check_column_widths(b.column_widths)) return bad;
    if (b.table_rich.size() > 10'000) return kRichTableTooLarge;
    // Counted before the limit is tested, so block 30,000 passes and block 30,001 is refused.
    ++blocks_;
    if (auto bad = rich_cells(b)) return bad;
    if (b.rich)
      if (auto bad = check_block_rich_text(*b.rich, b.text)) return bad;
    if (blocks_ > 30'000 || !is_identifier(b.id) || !ids_.insert(b.id).second || b.text.size() > 100'000)
      return kBlock;
    if (b.source) {
      if (b.source->bounds)
        if (auto bad = check_source_zone(*b.source->bounds)) return bad;
      // With a source of 12 pages, pages 1 to 12 pass while 0 and 13 are refused. A block may not
      // name a page when the document has no source.
      if (!document_.source || b.source->page == 0 || b.source->page > document_.source->pages) return kSourcePage;
    }
    if (b.rows.size() > 500) return kTableTooLarge;
    for (const auto& row : b.rows) {
      if (row.size() > kMaxRowCells) return kTableTooLarge;
      for (const auto& cell : row)
        if (cell.size() > 10'000) return kTableTooLarge;
    }
    if (b.spans.size() > 50'000) return kTooManySpans;
    // Must stay after the row and cell limits, because merges sizes its map for rows of at most
    // kMaxRowCells cells.
    if (auto bad = merges(b)) return bad;
    // In strict mode a verified block is still refused while its issue holds text; an issue made
    // of white space counts as none.
    if (strict_ && (b.review != Review::kVerifie || (b.issue && !blank(*b.issue)))) return kUnverified;
    if (b.image)
      if (auto bad = check_image_asset(*b.image)) return bad;
    if (auto bad = check_annotations(b.annotations)) return bad;
    if (auto bad = check_choices(b.choices)) return bad;
    if (strict_ && b.kind == Kind::kBranch && b.choices.size() < 2) return kBranchChoices;
    if (b.measurement)
      if (auto bad = check_criterion(*b.measurement, strict_)) return bad;
    // Blocks of kind kRichText skip these tests and may therefore be empty.
    if (b.kind != Kind::kRichText) {
      const bool body = !blank(b.text) || !b.rows.empty();
      // A figure with a body needs a picture or at least a source page. Without a body it needs a
      // picture or a source zone; the page alone is then not enough.
      const bool figure = is_figure_kind(b.kind);
      if (body) {
        if (strict_ && b.kind == Kind::kMeasurement && !b.measurement) return kNoCriterion;
        if (figure && !b.image && !b.source) return kFigureSource;
      } else if (!figure || !(b.image || (b.source && b.source->bounds))) {
        return kEmptyBlock;
      }
    }
    if (strict_ && b.kind == Kind::kCalculation) return kCalculation;
    return std::nullopt;
  }

  CheckResult rich_cells(const Block& b) {
    if (b.table_rich.empty()) return std::nullopt;
    std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
    for (const auto& cell : b.table_rich) {
      if (!seen.emplace(cell.row, cell.column).second) return kDuplicateCell;
      // The row is tested first, since b.rows[cell.row] may be read only when that row exists.
      // Rows can differ in length, so the column is tested against its own row.
      if (cell.row >= b.rows.size() || cell.column >= b.rows[cell.row].size()) return kCellOutside;
      if (cell.align && *cell.align != "left" && *cell.align != "center" && *cell.align != "right")
        return kCellAlign;
      if (cell.background && !is_colour_form(*cell.background)) return kCellColour;
      if (auto bad = check_rich_text(cell.rich)) return bad;
      if (cell.image) {
        if (cell.image->page_position) return kCellImagePlaced;
        if (auto bad = check_image_asset(*cell.image)) return bad;
        content_ = true;
      }
      // The plain rows are the reference: a rich cell reduced to plain text must equal the same
      // cell in rows, so the two forms cannot drift apart.
      if (rich_text_plain(cell.rich) != b.rows[cell.row][cell.column]) return kCellRich;
    }
    return std::nullopt;
  }

  // Runs after the table size check, so the rows are at most 500 of at most 100 cells.
  CheckResult merges(const Block& b) {
    if (b.spans.empty()) return std::nullopt;
    // One flag per cell with a fixed stride of 100, whatever the real row length: row 2, column 3
    // is slot 203. Columns stay below the stride, so two rows never share a slot.
    std::vector<bool> covered(b.rows.size() * kMaxRowCells, false);
    for (const auto& span : b.spans) {
      std::uint64_t row_end = 0;
      std::uint64_t column_end = 0;
      // Both ends are exclusive. The sums are tested for overflow first, because a huge start plus
      // a size could wrap to a small end and pass the range tests below.
      if (__builtin_add_overflow(span.row.value, span.rows.value, &row_end) ||
          __builtin_add_overflow(span.column.value, span.columns.value, &column_end))
        return kMergeOverflow;
      if (span.rows == 0 || span.columns == 0 || column_end > kMaxRowCells || row_end > b.rows.size())
        return kMergeOutside;
      for (std::uint64_t r = span.row; r < row_end; ++r) {
        const auto& row = b.rows[r];
        for (std::uint64_t c = span.column; c < column_end; ++c) {
          // A merge within the stride can still reach past the end of a shorter row.
          if (c >= row.size()) return kMergeOverlap;
          const std::size_t slot = r * kMaxRowCells + c;
          // Each cell can be claimed once, which also bounds the work: all spans together mark at
          // most the 50,000 slots of a full table.
          if (covered[slot]) return kMergeOverlap;
          covered[slot] = true;
          // Only the top-left cell of a merge may hold text. The test is for empty, not blank, so
          // a single space in a hidden cell is refused.
          if ((r != span.row || c != span.column) && !row[c].empty()) return kMergeHides;
        }
      }
    }
    return std::nullopt;
  }

  const Document& document_;
  const bool strict_;
  std::unordered_set<std::string_view> ids_;
  std::size_t blocks_ = 0;
  bool content_ = false;
};

}  // namespace

CheckResult validate_procedure_document(const Document& document) {
  bool strict = true;
  if (document.publication_mode) {
    if (*document.publication_mode != "editorial") return kMode;
    strict = false;
  }

  // These pointers hold because the document is not changed while they are in use. One list across
  // all sections lets a condition name a branch in an earlier section.
  std::vector<const Block*> blocks;
  for (const auto& section : document.sections)
    for (const auto& block : section.blocks) blocks.push_back(&block);
  if (auto bad = check_formats_and_conditions(blocks)) return bad;

  if (auto bad = check_header(document)) return bad;

  Walk walk(document, strict);
  if (auto bad = walk.sections()) return bad;

  // The editorial mode does not lift these rules. A document without sections gets through the
  // Walk with a count of 0 and is refused here.
  if (walk.blocks_seen() == 0 || !walk.content() || !document.rights_verified || blank(document.owner) ||
      document.distribution != "global" || !document.effective_at)
    return kPublication;

  std::string text;
  text.reserve(128);
  append_procedure_document(text, document);
  if (text.size() > kMaxDocumentText) return kTooLargeNative;
  return std::nullopt;
}

bool needs_source_figures(const Document& document) {
  // Without a source there is nothing to draw from, so the answer is false even when a figure
  // lacks a picture.
  if (!document.source) return false;
  for (const auto& section : document.sections)
    for (const auto& block : section.blocks)
      if (is_figure_kind(block.kind) && !block.image) return true;
  return false;
}

}  // namespace qv::reference_protocol::procedure
