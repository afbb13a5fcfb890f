#pragma once
// Small PDF files written from their object bodies, for tests and benchmarks that need a real file without a
// PDF library: objects numbered from 1 (the catalogue first), a cross-reference table and a trailer.

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace qv::test {

// `objects[k]` becomes object k + 1; `trailer_extra` is added to the trailer dictionary.
inline std::string pdf_from_objects(const std::vector<std::string>& objects, std::string_view trailer_extra = {}) {
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  offsets.reserve(objects.size());
  for (std::size_t k = 0; k < objects.size(); ++k) {
    offsets.push_back(out.size());
    out += std::to_string(k + 1) + " 0 obj\n" + objects[k] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t o : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R";
  if (!trailer_extra.empty()) out.append(" ").append(trailer_extra);
  return out + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

}  // namespace qv::test
