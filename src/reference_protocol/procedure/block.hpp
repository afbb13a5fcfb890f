#pragma once
// The unit of procedure content: a paragraph of rich text, a step, a safety notice, a figure, a table, a
// measurement, a branch…, chosen by its kind. Its JSON form is a storage and wire format: keys, words,
// order and omissions are fixed.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/json/json.hpp"
#include "reference_protocol/procedure/block_parts.hpp"
#include "reference_protocol/procedure/layout.hpp"
#include "reference_protocol/procedure/rich_text.hpp"
#include "reference_protocol/procedure/source.hpp"

namespace qv::reference_protocol::procedure {

enum class Kind : std::uint8_t {
  kRichText,
  kTechnicalStep,
  kSafetyNotice,
  kPrerequisite,
  kImage,
  kAnnotatedFigure,
  kDiagram,
  kStructuredTable,
  kMeasurement,
  kCheck,
  kBranch,
  kCalculation,
  kDocumentReference,
  kObservation,
  kEvidenceRequirement,
  kFinalReview,
};
constexpr std::array<std::string_view, 16> json_words(Kind) {
  return {"rich_text",   "technical_step",   "safety_notice",    "prerequisite", "image",
          "annotated_figure", "diagram",     "structured_table", "measurement",  "check",
          "branch",      "calculation",      "document_reference", "observation", "evidence_requirement",
          "final_review"};
}

// The verification state of a block's content.
enum class Review : std::uint8_t { kNonVerifie, kVerifie, kAmbigu };
constexpr std::array<std::string_view, 3> json_words(Review) { return {"non_verifie", "verifie", "ambigu"}; }

struct Block {
  std::optional<BlockLayout> layout;
  std::vector<double> row_heights;
  std::vector<double> column_widths;
  std::vector<TableRich> table_rich;
  std::optional<TextFormat> format;
  std::optional<Condition> condition;
  std::optional<ImageAsset> image;
  std::string id;
  Kind kind = Kind::kRichText;
  std::string text;  // plain text for search and display; the runs of `rich` joined, when present
  Review review = Review::kNonVerifie;
  std::optional<Provenance> source;
  std::optional<std::string> issue;  // what is doubtful about the content
  std::vector<std::vector<std::string>> rows;
  std::vector<CellSpan> spans;
  std::optional<Criterion> measurement;
  std::vector<std::string> choices;
  std::vector<Annotation> annotations;
  std::optional<RichText> rich;  // none differs from an empty list, which is written []
  bool operator==(const Block&) const = default;
  // `source`, `issue` and `measurement` are written as null when none (their place is needed in the array
  // form); the other optional and list fields are left out when none or empty.
  static constexpr auto json_record() {
    using namespace qv::json;
    constexpr unsigned kOptional = kDefault | kOmitDefault;
    return record("Block", field("layout", &Block::layout, kOptional),
                  field("rowHeights", &Block::row_heights, kOptional),
                  field("columnWidths", &Block::column_widths, kOptional),
                  field("tableRich", &Block::table_rich, kOptional), field("format", &Block::format, kOptional),
                  field("condition", &Block::condition, kOptional), field("image", &Block::image, kOptional),
                  field("id", &Block::id), field("kind", &Block::kind), field("text", &Block::text),
                  field("review", &Block::review), field("source", &Block::source), field("issue", &Block::issue),
                  field("rows", &Block::rows), field("spans", &Block::spans, kOptional),
                  field("measurement", &Block::measurement), field("choices", &Block::choices, kOptional),
                  field("annotations", &Block::annotations, kOptional), field("rich", &Block::rich, kOptional));
  }
};

}  // namespace qv::reference_protocol::procedure
