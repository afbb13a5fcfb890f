// The local OCR engine: its tiles, scale, box arithmetic, de-duplication and messages against a platform
// double, then one real run of Poppler and Tesseract on a PDF written by the test.

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ocr/ocr_engine.hpp"
#include "support/pdf_objects.hpp"

namespace unit_platform_ocr_ocr_engine {
namespace ocr = qv::platform::ocr;

namespace {

TEST(OcrEngine, PageTiles) {
  auto a4 = ocr::ocr_page_tiles(595, 842);
  ASSERT_EQ(a4.size(), 6u);
  EXPECT_EQ(a4[0].x, 0);
  EXPECT_EQ(a4[0].y, 0);
  EXPECT_DOUBLE_EQ(a4[0].w, 321.5);
  EXPECT_NEAR(a4[0].h, 304.67, 0.005);
  EXPECT_DOUBLE_EQ(a4[3].x, 273.5);  // middle row, right column
  EXPECT_NEAR(a4[3].y, 256.67, 0.005);
  EXPECT_DOUBLE_EQ(a4[3].w, 321.5);
  EXPECT_NEAR(a4[3].h, 328.67, 0.005);

  EXPECT_EQ(ocr::ocr_page_tiles(200, 319), (std::vector<ocr::PageTile>{{0, 0, 200, 319}}));
  auto narrow = ocr::ocr_page_tiles(320.5, 100);
  ASSERT_EQ(narrow.size(), 2u);
  EXPECT_DOUBLE_EQ(narrow[0].w, 160.25 + 24);
  EXPECT_DOUBLE_EQ(narrow[1].x, 160.25 - 24);
  EXPECT_DOUBLE_EQ(narrow[1].x + narrow[1].w, 320.5);
}

TEST(OcrEngine, RepeatedLinesOfNeighbouringTilesAreKeptOnce) {
  const std::vector<ocr::OcrTextLine> lines = {
      {"CEP12", {10, 10, 50, 20}},  {"CEP12", {11.5f, 8.5f, 51, 19}},  // 1.5 apart: the same line
      {"CEP12", {13, 10, 53, 20}},                                     // 3 apart: another
      {"CEP13", {10, 10, 50, 20}},  {"CEP12", {NAN, 10, 50, 20}},
  };
  auto kept = ocr::dedupe_ocr_lines(lines);
  ASSERT_EQ(kept.size(), 4u);
  EXPECT_EQ(kept[0], lines[0]);
  EXPECT_EQ(kept[1], lines[2]);
  EXPECT_TRUE(std::isnan(kept[3].box[0]));
}

struct Render {
  std::uint32_t index;
  std::array<float, 4> source;
  std::uint32_t width, height;
};

// Pages of the sizes given (points); every tile reads the same lines, whose word boxes are in pixels.
class FakePlatform : public ocr::OcrPlatform {
 public:
  std::vector<std::array<double, 2>> pages;
  std::optional<std::uint32_t> max_dimension;
  std::vector<ocr::RecognizedLine> lines;
  bool unreadable = false, no_language = false;
  std::optional<std::string> missing;  // the platform cannot be loaded at all
  int loads = 0;
  std::optional<std::uint32_t> failing_render_page;
  std::vector<Render> renders;

  class Doc : public ocr::OcrDocument {
   public:
    explicit Doc(FakePlatform& p) : p_(p) {}
    ocr::PlatformResult<std::array<double, 2>> page_size(std::uint32_t index) override {
      if (index >= p_.pages.size()) return ocr::PlatformError{"Index hors limites", 0x8000000B};
      return std::array<double, 2>{p_.pages[index][0] * 4 / 3, p_.pages[index][1] * 4 / 3};
    }
    ocr::PlatformResult<ocr::Bitmap> render(std::uint32_t index, std::array<float, 4> source, std::uint32_t w,
                                            std::uint32_t h) override {
      p_.renders.push_back({index, source, w, h});
      if (p_.failing_render_page == index + 1) return ocr::PlatformError{"", 0x80004005};
      return ocr::Bitmap{w, h, {}, 0};
    }
    FakePlatform& p_;
  };
  class Engine : public ocr::Recognizer {
   public:
    explicit Engine(FakePlatform& p) : p_(p) {}
    std::optional<std::uint32_t> max_image_dimension() override { return p_.max_dimension; }
    ocr::PlatformResult<std::vector<ocr::RecognizedLine>> recognize(const ocr::Bitmap&) override { return p_.lines; }
    FakePlatform& p_;
  };
  std::optional<std::string> unavailable() override { return missing; }
  std::unique_ptr<ocr::OcrDocument> load(std::span<const std::uint8_t>) override {
    ++loads;
    return unreadable ? nullptr : std::make_unique<Doc>(*this);
  }
  std::unique_ptr<ocr::Recognizer> create_recognizer() override {
    return no_language ? nullptr : std::make_unique<Engine>(*this);
  }
};

const std::vector<ocr::OcrTextLine>& lines_of(const ocr::WindowsOcrPageResult& r) {
  return std::get<std::vector<ocr::OcrTextLine>>(r.lines_or_error);
}
const std::string& error_of(const ocr::WindowsOcrPageResult& r) { return std::get<std::string>(r.lines_or_error); }

TEST(OcrEngine, ScaleSourceRectangleAndBoxesFollowTheTile) {
  FakePlatform fake;
  fake.pages = {{960, 906}};  // 3 × 3 cells of 320 × 302: the middle tile is 368 × 350
  fake.max_dimension = 2000;
  fake.lines = {{" Relais  CV12 ", {{10, 20, 30, 40}, {50, 15, 10, NAN}, {NAN, NAN, NAN, NAN}}},
                {"   ", {{1, 1, 1, 1}}},
                {"sans mots", {}}};
  const std::vector<std::uint8_t> bytes{'%'};
  const std::vector<std::uint32_t> pages{1};
  auto result = ocr::windows_ocr_pdf_pages(bytes, pages, fake);
  ASSERT_EQ(fake.renders.size(), 9u);
  const Render& middle = fake.renders[4];
  const double s = 2000.0 / 368.0;
  EXPECT_EQ(middle.width, 2000u);
  EXPECT_EQ(middle.height, 1902u);
  const double t = 906 - (278 + 350);  // the tile's top edge from the top of the page
  EXPECT_EQ(middle.source, (std::array<float, 4>{static_cast<float>(296 * 4.0 / 3), static_cast<float>(t * 4.0 / 3),
                                                 static_cast<float>(368 * 4.0 / 3), static_cast<float>(350 * 4.0 / 3)}));
  // Bottom row first: the first tile's top edge is 906 - 326.
  EXPECT_FLOAT_EQ(fake.renders[0].source[1], static_cast<float>((906 - 326) * 4.0 / 3));
  // Every tile reads the same words, so the lines differ by tile position: none is a duplicate.
  const auto& lines = lines_of(result[0]);
  ASSERT_EQ(lines.size(), 9u);
  const auto& line = lines[4];
  EXPECT_EQ(line.text, "Relais  CV12");
  EXPECT_EQ(line.box, (std::array<float, 4>{static_cast<float>(10 / s + 296), static_cast<float>(15 / s + t),
                                            static_cast<float>(60 / s + 296), static_cast<float>(60 / s + t)}));
}

TEST(OcrEngine, FailuresAreReportedPerPageOrForAll) {
  FakePlatform fake;
  fake.pages = {{300, 300}, {300, 300}};
  fake.lines = {{"texte", {{0, 0, 10, 10}}}};
  fake.failing_render_page = 2;
  const std::vector<std::uint8_t> bytes{'%'};
  const std::vector<std::uint32_t> pages{0, 2, 1, 3, 1};
  auto r = ocr::windows_ocr_pdf_pages(bytes, pages, fake);
  ASSERT_EQ(r.size(), 5u);
  for (std::size_t i = 0; i < r.size(); ++i) EXPECT_EQ(r[i].page, pages[i]);
  EXPECT_EQ(error_of(r[0]), "OCR Windows : Numéro de page hors du document (0x8000000B)");
  EXPECT_EQ(error_of(r[1]), "OCR Windows : 0x80004005");
  EXPECT_EQ(lines_of(r[2]).size(), 1u);
  EXPECT_EQ(error_of(r[3]), "OCR Windows : Index hors limites (0x8000000B)");
  EXPECT_EQ(lines_of(r[4]), lines_of(r[2]));

  fake.no_language = true;
  for (const auto& e : ocr::windows_ocr_pdf_pages(bytes, pages, fake)) EXPECT_EQ(error_of(e), ocr::kNoLanguageMessage);
  fake.unreadable = true;
  for (const auto& e : ocr::windows_ocr_pdf_pages(bytes, pages, fake)) EXPECT_EQ(error_of(e), ocr::kPdfUnreadableMessage);

  // Without its module the platform says so on every page, and no document is even loaded.
  fake.missing = std::string(ocr::kModuleUnavailableMessage);
  const int loads = fake.loads;
  auto missing = ocr::windows_ocr_pdf_pages(bytes, pages, fake);
  ASSERT_EQ(missing.size(), pages.size());
  for (const auto& e : missing) EXPECT_EQ(error_of(e), ocr::kModuleUnavailableMessage);
  EXPECT_EQ(fake.loads, loads);
}

// A one-page PDF of `width` × `height` points showing `text` in 24-point Helvetica with its baseline at
// (20, baseline) from the bottom-left corner.
std::string text_pdf(int width, int height, int baseline, const std::string& text, int rotate = 0) {
  const std::string content = "BT /F1 24 Tf 20 " + std::to_string(baseline) + " Td (" + text + ") Tj ET";
  return qv::test::pdf_from_objects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " + std::to_string(height) +
          "] /Rotate " + std::to_string(rotate) +
          " /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
  });
}

TEST(OcrEngine, PopplerAndTesseractReadWordsWhereTheyAre) {
  const std::string pdf = text_pdf(220, 50, 15, "RELAIS CV12");  // one tile, drawn at 10 pixels a point
  const std::vector<std::uint8_t> bytes(pdf.begin(), pdf.end());
  const std::vector<std::uint32_t> pages{1, 2};
  auto r = ocr::windows_ocr_pdf_pages(bytes, pages);
  ASSERT_EQ(r.size(), 2u);
  ASSERT_TRUE(std::holds_alternative<std::vector<ocr::OcrTextLine>>(r[0].lines_or_error)) << error_of(r[0]);
  const auto& lines = lines_of(r[0]);
  ASSERT_EQ(lines.size(), 1u) << lines[0].text << " / " << lines[1].text;
  EXPECT_EQ(lines[0].text, "RELAIS CV12");
  // Capitals of 24 points stand about 17 points above the baseline, 35 points from the top; the text starts
  // at 20 points from the left.
  EXPECT_NEAR(lines[0].box[0], 20, 3);
  EXPECT_NEAR(lines[0].box[1], 50 - 15 - 17.2, 3);
  EXPECT_NEAR(lines[0].box[3], 35, 3);
  EXPECT_TRUE(error_of(r[1]).starts_with("OCR Windows : "));

  const std::vector<std::uint8_t> junk{'n', 'o', 't', ' ', 'a', ' ', 'p', 'd', 'f'};
  for (const auto& e : ocr::windows_ocr_pdf_pages(junk, pages)) EXPECT_EQ(error_of(e), ocr::kPdfUnreadableMessage);
}

TEST(OcrEngine, RotatedPagesAreMeasuredAndDrawnAsDisplayed) {
  const std::string pdf = text_pdf(220, 50, 15, "RELAIS", 90);
  const std::vector<std::uint8_t> bytes(pdf.begin(), pdf.end());
  auto doc = ocr::linux_ocr_platform().load(bytes);
  ASSERT_TRUE(doc);
  auto size = doc->page_size(0);
  ASSERT_TRUE((std::holds_alternative<std::array<double, 2>>(size)));
  EXPECT_NEAR(std::get<0>(size)[0], 50 * 4.0 / 3, 1e-9);
  EXPECT_NEAR(std::get<0>(size)[1], 220 * 4.0 / 3, 1e-9);
  auto bitmap = doc->render(0, {0, 0, 50 * 4.0f / 3, 220 * 4.0f / 3}, 100, 440);
  ASSERT_TRUE(std::holds_alternative<ocr::Bitmap>(bitmap));
  const auto& b = std::get<ocr::Bitmap>(bitmap);
  EXPECT_EQ(b.width, 100u);
  EXPECT_EQ(b.height, 440u);
  // The text, turned with the page, darkens a column of the image, not a row.
  std::uint32_t x0 = b.width, x1 = 0, y0 = b.height, y1 = 0;
  for (std::uint32_t y = 0; y < b.height; ++y)
    for (std::uint32_t x = 0; x < b.width; ++x)
      if (b.gray[static_cast<std::size_t>(y) * b.width + x] < 128) {
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
  ASSERT_LT(x0, x1);
  EXPECT_GT(y1 - y0, 2 * (x1 - x0));
  EXPECT_TRUE(std::holds_alternative<ocr::PlatformError>(doc->page_size(1)));
}

}  // namespace

}  // namespace unit_platform_ocr_ocr_engine
