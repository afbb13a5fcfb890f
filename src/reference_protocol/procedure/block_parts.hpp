#pragma once
// Records a procedure block carries: the branch it depends on, the acceptance window of a measurement, its
// picture, the marks drawn on a figure, and the rich cells and merges of a structured table. Reading checks
// the form only; whether they fit the document is the validation's business.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/json/json.hpp"
#include "reference_protocol/procedure/rich_text.hpp"

namespace qv::reference_protocol::procedure {

// Ties a block to one choice of an earlier branch block.
struct Condition {
  std::string block_id;
  std::string choice;
  bool operator==(const Condition&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Condition", field("blockId", &Condition::block_id), field("choice", &Condition::choice));
  }
};

// The acceptance window of a measured value. The bounds stay texts, so they are written back as read.
struct Criterion {
  std::string unit;
  std::uint32_t precision = 0;
  std::optional<std::string> lower;  // none: open below
  std::optional<std::string> upper;  // none: open above
  bool lower_inclusive = false;
  bool upper_inclusive = false;
  bool approved = false;
  std::string provenance;
  std::string rule_version;
  bool operator==(const Criterion&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Criterion", field("unit", &Criterion::unit), field("precision", &Criterion::precision),
                  field("lower", &Criterion::lower), field("upper", &Criterion::upper),
                  field("lowerInclusive", &Criterion::lower_inclusive),
                  field("upperInclusive", &Criterion::upper_inclusive), field("approved", &Criterion::approved),
                  field("provenance", &Criterion::provenance), field("ruleVersion", &Criterion::rule_version));
  }
};

// A picture stored inside the document. An empty `data` is a detached picture: it travels as its digest,
// type, name and provenance, and the image cache restores the bytes.
struct ImageAsset {
  std::optional<bool> behind_text;
  std::optional<std::array<double, 2>> page_position;
  std::optional<double> width_pt;
  std::optional<double> height_pt;
  std::string sha256;
  std::string mime;
  std::string data;  // base64
  std::string name;
  std::string provenance;
  bool operator==(const ImageAsset&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("ImageAsset", field("behindText", &ImageAsset::behind_text, kDefault | kOmitDefault),
                  field("pagePosition", &ImageAsset::page_position, kDefault | kOmitDefault),
                  field("widthPt", &ImageAsset::width_pt, kDefault | kOmitDefault),
                  field("heightPt", &ImageAsset::height_pt, kDefault | kOmitDefault),
                  field("sha256", &ImageAsset::sha256), field("mime", &ImageAsset::mime),
                  field("data", &ImageAsset::data, kDefault | kOmitDefault), field("name", &ImageAsset::name),
                  field("provenance", &ImageAsset::provenance));
  }
};

// A numbered mark on a figure, its position in fractions of the figure's size.
struct Annotation {
  std::string id;
  double x = 0;
  double y = 0;
  std::string text;
  bool operator==(const Annotation&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Annotation", field("id", &Annotation::id), field("x", &Annotation::x), field("y", &Annotation::y),
                  field("text", &Annotation::text));
  }
};

// One rich cell of a structured table, decorating the plain cell at `row`, `column` of the block's rows.
struct TableRich {
  std::optional<bool> header;
  std::optional<std::string> align;
  std::optional<std::string> background;
  qv::json::Usize row;
  qv::json::Usize column;
  RichText rich;  // one paragraph per line of the cell
  std::optional<ImageAsset> image;
  bool operator==(const TableRich&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("TableRich", field("header", &TableRich::header, kDefault | kOmitDefault),
                  field("align", &TableRich::align, kDefault | kOmitDefault),
                  field("background", &TableRich::background, kDefault | kOmitDefault),
                  field("row", &TableRich::row), field("column", &TableRich::column), field("rich", &TableRich::rich),
                  field("image", &TableRich::image, kDefault | kOmitDefault));
  }
};

// A merge of `rows` × `columns` cells anchored at `row`, `column`.
struct CellSpan {
  qv::json::Usize row;
  qv::json::Usize column;
  qv::json::Usize rows;
  qv::json::Usize columns;
  bool operator==(const CellSpan&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("CellSpan", field("row", &CellSpan::row), field("column", &CellSpan::column),
                  field("rows", &CellSpan::rows), field("columns", &CellSpan::columns));
  }
};

}  // namespace qv::reference_protocol::procedure
