#pragma once
// A line recognised by the workstation's OCR on a schematic page, as the parsers of this folder read it.

#include <bit>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qv::protocol::collection {

// Box in PDF points from the page's top-left corner, y growing downwards.
struct OcrTextLine {
  std::string text;
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;
  bool operator==(const OcrTextLine&) const = default;
};
using PageWords = std::map<std::uint32_t, std::vector<OcrTextLine>>;

// IEEE 754 totalOrder, so that sorts stay well defined on odd values (NaN last, -0 before +0).
inline bool total_less(float a, float b) {
  auto key = [](float f) {
    auto i = std::bit_cast<std::int32_t>(f);
    return i < 0 ? i ^ 0x7FFFFFFF : i;
  };
  return key(a) < key(b);
}

// A height as the distance rules read it: at least 1, and 1 for a NaN.
inline float at_least_one(float h) { return h >= 1.0F ? h : 1.0F; }

inline float height(const OcrTextLine& l) { return l.bottom - l.top; }
inline float centre_x(const OcrTextLine& l) { return (l.left + l.right) * 0.5F; }
inline float centre_y(const OcrTextLine& l) { return (l.top + l.bottom) * 0.5F; }

}  // namespace qv::protocol::collection
