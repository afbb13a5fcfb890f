// The PDF acceptance check on files made with the qpdf tool: every refusal in its place in the order of
// the checks, the old 40-bit files repaired in a private copy, and the page bounds.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>

#include "platform/pdf/acceptance.hpp"
#include "unit/reference_protocol/pdf_fixtures.hpp"

namespace unit_platform_pdf_acceptance {
namespace {

namespace rp = qv::reference_protocol;
using qv::test::encrypted_pdf;
using qv::test::patched;
using qv::test::plain_pdf;
using qv::test::qpdf_tool;

rp::Verdict<std::uint32_t> check(const std::string& file) {
  const std::vector<std::uint8_t> bytes(file.begin(), file.end());
  auto verdict = qv::platform::pdf::check_pdf_acceptable(bytes);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), file) << "the caller's bytes must stay unchanged";
  return verdict;
}

std::string encryption_object(const std::string& pdf) {
  const auto start = pdf.find("<< /Filter /Standard");
  return pdf.substr(start, pdf.find(">>", start) + 2 - start);
}

// A 40-bit dictionary taken from a real file, sitting in an object stream of an otherwise plain document
// whose trailer names it.
std::string encryption_in_object_stream() {
  const std::string dict = encryption_object(encrypted_pdf(plain_pdf(1), "", 40));
  std::string pdf = qpdf_tool(plain_pdf(1, "/QvX 4 0 R ", {dict}), "--object-streams=generate");
  QPDF reader;
  reader.processMemoryFile("fixture", pdf.data(), pdf.size());
  const int number = reader.getRoot().getKey("/QvX").getObjectID();
  const auto at = pdf.rfind("<<", pdf.find("/Type /XRef")) + 2;
  pdf.insert(at, " /Encrypt " + std::to_string(number) + " 0 R");
  return pdf;
}

struct Case {
  const char* name;
  std::string file;
  rp::Verdict<std::uint32_t> expected;
};

std::vector<Case> cases() {
  const std::string one = plain_pdf(1);
  const std::string three = plain_pdf(3);
  const std::string rc4_40 = encrypted_pdf(one, "", 40);
  const std::string dict = encryption_object(rc4_40);
  std::string blanked_o = dict;  // no /O: the repaired copy is refused by the reader
  const auto o = blanked_o.find("/O <");
  blanked_o.replace(o, blanked_o.find('>', o) + 1 - o, std::string(blanked_o.find('>', o) + 1 - o, ' '));
  const auto xref_line = [&](const std::string& pdf, int object) {
    auto at = pdf.find("\nxref\n");
    for (int i = 0; i <= object + 1; ++i) at = pdf.find('\n', at + 1);
    return pdf.substr(at + 1, 20);
  };
  std::string past_end = rc4_40;
  past_end.replace(past_end.find(xref_line(rc4_40, 4)), 10, "0099999999");

  return {
      {"empty", "", rp::refuse(rp::kNotPdfMessage)},
      {"four bytes", "%PDF", rp::refuse(rp::kNotPdfMessage)},
      {"space before the header", " " + one, rp::refuse(rp::kNotPdfMessage)},
      {"garbage after the header", "%PDF-1.4\nnot a document at all\n", rp::refuse(rp::kPdfUnreadableMessage)},
      {"one page", one, 1u},
      {"linearised", qpdf_tool(three, "--linearize"), 3u},
      {"object streams", qpdf_tool(three, "--object-streams=generate"), 3u},
      {"broken cross-reference, repaired by the reader", patched(three, "startxref\n", "startxref\n1"), 3u},
      {"empty page tree", patched(one, "/Kids [3 0 R ] /Count 1", "/Kids [] /Count 0"),
       rp::refuse(rp::kPdfPageCountMessage)},
      {"encryption entry names a missing object", patched(one, "/Root 1 0 R", "/Root 1 0 R /Encrypt 99 0 R"),
       rp::refuse(rp::kPdfBadProtectionMessage)},
      {"encryption entry names a number", patched(plain_pdf(1, "", {"42"}), "/Root 1 0 R", "/Root 1 0 R /Encrypt 4 0 R"),
       rp::refuse(rp::kPdfBadProtectionMessage)},
      {"40-bit, /Length 40", rc4_40, 1u},
      {"40-bit, two spaces", patched(rc4_40, "/Length 40", "/Length  40"), 1u},
      {"40-bit, line feed", patched(rc4_40, "/Length 40", "/Length\n40"), 1u},
      {"40-bit, /Length 40 twice", patched(rc4_40, "/Length 40", "/Length 40 /X << /Length 40 >>"),
       rp::refuse(rp::kPdfAmbiguousProtectionMessage)},
      {"40-bit, offset past the end", past_end, rp::refuse(rp::kPdfTruncatedMessage)},
      {"40-bit, no endobj after the dictionary", patched(rc4_40, "endobj\nxref", "      \nxref"),
       rp::refuse(rp::kPdfTruncatedMessage)},
      {"40-bit, in an object stream", encryption_in_object_stream(),
       rp::refuse(rp::kPdfUnsupportedProtectionMessage)},
      {"40-bit, repaired copy unreadable", patched(rc4_40, dict, blanked_o),
       rp::refuse(rp::kPdfProtectedUnreadableMessage)},
      {"40-bit, user password", encrypted_pdf(one, "secret", 40), rp::refuse(rp::kPdfPasswordMessage)},
      {"128-bit RC4 (V 2)", encrypted_pdf(three, "", 128, "--use-aes=n"), 3u},
      {"128-bit AES", encrypted_pdf(three, "", 128, "--use-aes=y"), 3u},
      {"256-bit AES", encrypted_pdf(three, "", 256), 3u},
      {"256-bit AES, user password", encrypted_pdf(three, "secret", 256), rp::refuse(rp::kPdfPasswordMessage)},
  };
}

TEST(PdfAcceptance, FixtureTableAnswersEveryMessage) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check(c.file), c.expected);
  }
}

TEST(PdfAcceptance, FortyBitLengthOtherThanFortyIsNotRepaired) {
  // With /Length 400 the file is no 40-bit case and goes straight to the reader: the two nested
  // "/Length 40" that would make a repair ambiguous are never looked at.
  const auto file = patched(encrypted_pdf(plain_pdf(1), "", 40), "/Length 40",
                            "/Length 400 /X << /Length 40 >> /Y << /Length 40 >>");
  EXPECT_EQ(check(file), 1u);
}

TEST(PdfAcceptance, TruncatedFilesAnswerWhereverTheyAreCut) {
  // The reader may recover a cut file or not; either way the check answers, and a file cut before its
  // header is never taken for a PDF.
  for (const auto& file : {encrypted_pdf(plain_pdf(2), "", 40), qpdf_tool(plain_pdf(3), "--object-streams=generate"),
                           encrypted_pdf(plain_pdf(2), "", 128, "--use-aes=y")}) {
    for (std::size_t n = 0; n <= file.size(); ++n) {
      auto verdict = check(file.substr(0, n));
      if (n < 5) {
        EXPECT_EQ(verdict, rp::refuse(rp::kNotPdfMessage));
      }
      if (verdict) {
        EXPECT_LE(*verdict, 3u);
      }
    }
  }
}

TEST(PdfAcceptance, PageCountBounds) {
  EXPECT_EQ(check(plain_pdf(10'000)), 10'000u);
  EXPECT_EQ(check(plain_pdf(10'001)), rp::refuse(rp::kPdfPageCountMessage));
}

}  // namespace

}  // namespace unit_platform_pdf_acceptance
#undef POINTERHOLDER_TRANSITION
