#pragma once
// Where a procedure document comes from: the source PDF (`Source`) and the place on one of its pages that a
// block's text was taken from (`Provenance`). The PDF itself is not part of the document.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "domain/json/json.hpp"

namespace qv::reference_protocol::procedure {

struct Source {
  std::string sha256;
  std::uint32_t pages = 0;
  std::string name;  // file name of the PDF
  bool operator==(const Source&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Source", field("sha256", &Source::sha256), field("pages", &Source::pages),
                  field("name", &Source::name));
  }
};

struct Provenance {
  std::uint32_t page = 0;  // counted from 1
  std::string text;        // the text as found on that page
  // x0, y0, x1, y1 in fractions of the page.
  std::optional<std::array<double, 4>> bounds;
  std::optional<std::string> method;  // free text: how the text was extracted
  bool operator==(const Provenance&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Provenance", field("page", &Provenance::page), field("text", &Provenance::text),
                  field("bounds", &Provenance::bounds, kDefault | kOmitDefault),
                  field("method", &Provenance::method, kDefault | kOmitDefault));
  }
};

}  // namespace qv::reference_protocol::procedure
