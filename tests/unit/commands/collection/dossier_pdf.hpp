#pragma once
// A generated dossier for the collection tests and benchmarks: blank pages that a reader of its sub-PDFs can
// tell apart by where each one starts.

#include <cstdint>
#include <string>
#include <vector>

#include "support/pdf_objects.hpp"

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
  return pdf_from_objects(objects);
}

}  // namespace qv::test
