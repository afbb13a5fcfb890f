#pragma once
// PDF files for the acceptance tests, made at test time: a small hand-written document with a classic
// cross-reference table, turned by the qpdf tool into encrypted, linearised or compressed variants, and
// byte patches of those for the damaged cases.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "support/pdf_objects.hpp"
#include "support/temp_dir.hpp"

namespace qv::test {

// A document of `pages` empty A4 pages; `extra` is added to the catalogue dictionary and `objects` are
// appended as objects `pages` + 3 and on.
inline std::string plain_pdf(int pages, const std::string& extra = "", const std::vector<std::string>& objects = {}) {
  std::vector<std::string> objs;
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(3 + i) + " 0 R ";
  objs.push_back("<< /Type /Catalog /Pages 2 0 R " + extra + ">>");
  objs.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  for (int i = 0; i < pages; ++i) objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>");
  objs.insert(objs.end(), objects.begin(), objects.end());
  return pdf_from_objects(objs);
}

inline std::string read_all(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline void write_all(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The qpdf tool run on `input` with `args` before the file names; its output file.
inline std::string qpdf_tool(const std::string& input, const std::string& args) {
  TempDir dir("qpdf");
  write_all(dir / "in.pdf", input);
  const std::string cmd = "qpdf --static-id " + args + " '" + (dir / "in.pdf").string() + "' '" +
                          (dir / "out.pdf").string() + "' >/dev/null 2>&1";
  int rc = std::system(cmd.c_str());
  // 3: written with warnings.
  EXPECT_TRUE(rc == 0 || WEXITSTATUS(rc) == 3) << cmd;
  return read_all(dir / "out.pdf");
}

// Encrypted with the standard handler: `key_bits` 40 (RC4, V 1, R 2), 128 (RC4 or AES) or 256 (AES).
inline std::string encrypted_pdf(const std::string& input, const std::string& user, int key_bits,
                                 const std::string& more = "") {
  return qpdf_tool(input, "--allow-weak-crypto --object-streams=disable --encrypt '" + user + "' owner " +
                              std::to_string(key_bits) + " " + more + " --");
}

// Points "startxref" at the last classic cross-reference table again after bytes before it moved.
inline void fix_startxref(std::string& pdf) {
  const auto table = pdf.rfind("\nxref\n") + 1;
  const auto at = pdf.rfind("startxref\n") + 10;
  const auto end = pdf.find('\n', at);
  pdf.replace(at, end - at, std::to_string(table));
}

// Replaces the first `from` with `to`, then mends "startxref".
inline std::string patched(std::string pdf, const std::string& from, const std::string& to) {
  const auto at = pdf.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at == std::string::npos) return pdf;
  pdf.replace(at, from.size(), to);
  fix_startxref(pdf);
  return pdf;
}

}  // namespace qv::test
