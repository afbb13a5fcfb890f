#pragma once
// A generated dossier for the collection tests and benchmarks: blank pages that a reader of its sub-PDFs can
// tell apart by where each one starts.

#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

namespace qv::test {

// A PDF of `n` pages of `width` × 800 points, page i starting i points above the origin.
inline std::string dossier_pdf(std::uint32_t n, int width) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
  std::string kids;
  for (std::uint32_t i = 0; i < n; ++i) kids += std::to_string(3 + i) + " 0 R ";
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
  for (std::uint32_t i = 1; i <= n; ++i)
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 " + std::to_string(i) + " " +
                      std::to_string(width) + " " + std::to_string(800 + i) + "] >>");
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t k = 0; k < objects.size(); ++k) {
    offsets.push_back(out.size());
    out += std::to_string(k + 1) + " 0 obj\n" + objects[k] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (auto o : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    out += line;
  }
  return out + "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
}

}  // namespace qv::test
