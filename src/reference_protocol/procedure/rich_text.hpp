#pragma once
// Rich text of procedure blocks and rich table cells: paragraphs of runs, each run a piece of text with one
// set of character attributes. Readers take any value of the declared types; the accepted fonts, sizes,
// colours and links are the document validation's business.

#include <optional>
#include <string>
#include <vector>

#include "domain/json/json.hpp"

namespace qv::reference_protocol::procedure {

struct Run {
  std::optional<std::string> href;
  std::optional<std::string> font_family;
  std::optional<double> font_size;
  std::optional<std::string> color;
  std::optional<std::string> highlight;
  std::string text;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool operator==(const Run&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    // An attribute that is none is left out; in the array form its place holds null.
    return record("Run", field("href", &Run::href, kDefault | kOmitDefault),
                  field("fontFamily", &Run::font_family, kDefault | kOmitDefault),
                  field("fontSize", &Run::font_size, kDefault | kOmitDefault),
                  field("color", &Run::color, kDefault | kOmitDefault),
                  field("highlight", &Run::highlight, kDefault | kOmitDefault), field("text", &Run::text),
                  field("bold", &Run::bold), field("italic", &Run::italic), field("underline", &Run::underline));
  }
};

using Paragraph = std::vector<Run>;
// Paragraphs in reading order; a paragraph without runs is kept in place.
using RichText = std::vector<Paragraph>;

}  // namespace qv::reference_protocol::procedure
