// Opening a collected dossier, visible boxes, tiles and sub-PDFs, on small PDFs written by the test (an
// inherited /Resources and /Rotate, a CropBox, a reversed and an indirect MediaBox, annotations, outlines),
// checked with the qpdf and pdfinfo tools.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
// Must come before the qpdf headers, which read it to choose between their old PointerHolder type
// and std::shared_ptr.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "commands/collection/pdf_pages.hpp"
#include "support/temp_dir.hpp"

namespace unit_commands_collection_pdf_pages {
namespace col = qv::commands::collection;

namespace {

// A classic PDF from numbered object bodies, with a correct cross-reference table.
std::string make_pdf(const std::map<int, std::string>& objects, const std::string& trailer_extra = "") {
  // The second line is a PDF comment of bytes above 127, the usual sign that the file holds binary
  // data. The two lines take 15 bytes, so the first object starts at offset 15.
  std::string out = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
  std::map<int, std::size_t> offsets;
  int highest = 0;
  for (const auto& [n, body] : objects) {
    // Taken before the body is appended, so the offset points at the first digit of the object
    // number, as the table requires.
    offsets[n] = out.size();
    out += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
    // The map runs in ascending key order, so the last key seen is the highest.
    highest = n;
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(highest + 1) + "\n0000000000 65535 f \n";
  // A number missing from the map gets a free entry, since the table's single section must cover 0
  // to highest without a gap. Each entry is exactly 20 bytes, the space before the newline
  // included, because readers find entry n by multiplication; offset 15 gives "0000000015 00000 n
  // ".
  for (int n = 1; n <= highest; ++n) {
    char line[32];
    if (offsets.contains(n)) std::snprintf(line, sizeof line, "%010zu 00000 n \n", offsets[n]);
    else std::snprintf(line, sizeof line, "0000000000 00000 f \n");
    out += line;
  }
  // /Size is one more than the highest number because object 0 counts too. The root is fixed, so
  // callers must give the catalog as object 1.
  out += "trailer\n<< /Size " + std::to_string(highest + 1) + " /Root 1 0 R" + trailer_extra + " >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

std::string stream(const std::string& data) {
  // /Length counts the data alone, not the newline before endstream: the dossier's text stream has
  // 42 bytes.
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Leaves in document order: 6 (inherits everything, CropBox 10 20 300 400), 7 (MediaBox by reference),
// 4 (MediaBox 612 792 0 0, CropBox of zero width, an annotation).
std::string dossier() {
  // /Resources, /Rotate and /MediaBox sit on the root node, two levels above pages 6 and 7, so
  // looking only at the direct parent would miss them. All three pages share content stream 8.
  return make_pdf(
      {
          {1, "<< /Type /Catalog /Pages 2 0 R /Outlines 9 0 R /PageMode /UseOutlines >>"},
          {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 /Resources 5 0 R /Rotate 90 /MediaBox [0 0 595 842] >>"},
          {3, "<< /Type /Pages /Parent 2 0 R /Kids [6 0 R 7 0 R] /Count 2 >>"},
          {4, "<< /Type /Page /Parent 2 0 R /MediaBox [612 792 0 0] /CropBox [5 5 5 100] /Contents 8 0 R "
              "/Annots [12 0 R] /StructParents 0 >>"},
          {5, "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"},
          {6, "<< /Type /Page /Parent 3 0 R /Contents 8 0 R /CropBox [10 20 300 400] >>"},
          {7, "<< /Type /Page /Parent 3 0 R /Contents 8 0 R /MediaBox 10 0 R >>"},
          {8, stream("BT /F1 24 Tf 72 720 Td (Relais CV12) Tj ET")},
          {9, "<< /Type /Outlines /Count 0 >>"},
          {10, "[0 0 100 100]"},
          {11, "<< /Title (Dossier) >>"},
          {12, "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /Contents (note) >>"},
      },
      " /Info 11 0 R");
}

// Returns standard output only; callers that need messages from standard error add 2>&1. The exit
// status is dropped, so a tool that cannot run shows up as text that does not match.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ::pclose(p);
  return out;
}

void write(const std::filesystem::path& path, const std::string& bytes) {
  // The temporary stream is closed at the end of the statement, so the file is complete before a
  // tool opens it.
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(CollectionPdf, OpeningRefusesWhatCannotBeRead) {
  qv::test::TempDir dir;
  write(dir.path() / "plain.pdf", dossier());
  // Stops the test if qpdf fails: read() gives an empty string for a file it cannot open, and the
  // protected cases would then meet the message for unreadable input.
  ASSERT_EQ(std::system(("qpdf --encrypt '' proprietaire 256 -- " + (dir.path() / "plain.pdf").string() + " " +
                         (dir.path() / "owner.pdf").string())
                            .c_str()),
            0);
  ASSERT_EQ(std::system(("qpdf --encrypt lecteur proprietaire 256 -- " + (dir.path() / "plain.pdf").string() + " " +
                         (dir.path() / "user.pdf").string())
                            .c_str()),
            0);
  struct Case {
    const char* name;
    std::string bytes;
    std::string_view message;
  };
  const Case cases[] = {
      {"not a PDF", "PK\x03\x04 not a pdf at all", col::kPdfUnreadableMessage},
      {"empty", "", col::kPdfUnreadableMessage},
      {"owner password only", read(dir.path() / "owner.pdf"), col::kPdfProtectedMessage},
      {"user password", read(dir.path() / "user.pdf"), col::kPdfProtectedMessage},
      {"no page", make_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Type /Pages /Kids [] /Count 0 >>"}}),
       col::kPdfNoPageMessage},
  };
  for (const auto& c : cases) {
    auto r = col::open_collection_pdf(c.bytes);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind(), qv::ErrorKind::Validation) << c.name;
    EXPECT_EQ(r.error().message(), c.message) << c.name;
  }
  auto ok = col::open_collection_pdf(dossier());
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(ok->page_count(), 3u);
  // number is the PDF object number, not the position. The tree is walked depth first, through
  // node 3 to 6 and 7 and then to 4.
  EXPECT_EQ(ok->pages()[0].number, 6u);
  EXPECT_EQ(ok->pages()[2].number, 4u);
}

TEST(CollectionPdf, VisibleBoxes) {
  auto pdf = col::open_collection_pdf(dossier());
  ASSERT_TRUE(pdf);
  EXPECT_EQ(*col::page_visible_box(*pdf, 1), (col::Rect{10, 20, 300, 400}));  // inherited media, own crop
  EXPECT_EQ(*col::page_visible_box(*pdf, 3), (col::Rect{0, 0, 612, 792}));    // reversed media, empty crop
  // Neither the array behind the reference nor the root's 595 by 842 box is used in its place.
  EXPECT_EQ(col::page_visible_box(*pdf, 2).error().message(), col::kPageNoSizeMessage);  // referenced array
  EXPECT_EQ(col::page_tiles(*pdf, 2, 842, 8).error().message(), col::kPageNoSizeMessage);
  for (std::uint32_t outside : {0u, 4u}) EXPECT_EQ(col::page_visible_box(*pdf, outside).error().message(), col::kPageOutsideMessage);

  // Opening accepts both pages; their boxes fail only when asked for. Object 4 names itself as
  // parent and has no MediaBox, so the search upwards has to notice the loop to end.
  auto odd = col::open_collection_pdf(make_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                                {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
                                                {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100 5] >>"},
                                                {4, "<< /Type /Page /Parent 4 0 R /Resources << >> >>"}}));
  ASSERT_TRUE(odd) << odd.error().message();
  EXPECT_EQ(col::page_visible_box(*odd, 1).error().message(), col::kPageNoSizeMessage);  // five numbers
  EXPECT_EQ(col::page_visible_box(*odd, 2).error().message(), col::kPageNoSizeMessage);  // parent loop
}

TEST(CollectionPdf, TilesGrowUntilTheyFit) {
  struct Case {
    col::Rect box;
    float size;
    std::size_t max;
    std::size_t columns, rows;
  };
  // With no limit on the count the size never has to grow, and the tiles follow from it alone:
  // 1191 over 842 needs two columns.
  const std::size_t unbounded = std::numeric_limits<std::size_t>::max();
  // At 1250, 2384 by 3370 needs 2 by 3 tiles, within the limit of eight. 12000 by 12000 would need
  // 10 by 10, so the size grows until 2 by 2 is enough, 3 by 3 being nine. The growth has an end:
  // the last box still gives 25 tiles, above the limit.
  const Case cases[] = {
      {{0, 0, 595, 842}, 842, unbounded, 1, 1},
      {{0, 0, 595, 842}, 1250, 8, 1, 1},
      {{0, 0, 1191, 842}, 842, unbounded, 2, 1},
      {{0, 0, 1191, 842}, 1250, 8, 1, 1},
      {{0, 0, 2384, 3370}, 1250, 8, 2, 3},
      {{0, 0, 12000, 12000}, 1250, 8, 2, 2},
      {{0, 0, 100000, 100000}, 1250, 8, 5, 5},
  };
  for (const auto& c : cases) {
    auto tiles = col::box_tiles(c.box, c.size, c.max);
    ASSERT_EQ(tiles.size(), c.columns * c.rows) << c.box.x1;
    EXPECT_EQ(tiles.front().x0, c.box.x0);
    EXPECT_EQ(tiles.front().y0, c.box.y0);  // bottom row first
    EXPECT_EQ(tiles.back().x1, c.box.x1);
    EXPECT_EQ(tiles.back().y1, c.box.y1);
  }
  auto one = col::box_tiles({0, 0, 595, 842}, 842, 1);
  EXPECT_EQ(one[0], (col::Rect{0, 0, 595, 842}));
  auto two = col::box_tiles({0, 0, 1191, 842}, 842, unbounded);
  // The cut is at 1191 / 2 = 595.5, and each tile reaches 6% of that width, 35.73, past it, so
  // what lies on the cut appears in both. Outer edges get no such margin.
  EXPECT_FLOAT_EQ(two[0].x1, 595.5f + 35.73f);
  EXPECT_FLOAT_EQ(two[1].x0, 595.5f - 35.73f);
  EXPECT_EQ(two[1].x1, 1191.0f);
  // Left to right within a row, then the row above.
  auto six = col::box_tiles({0, 0, 2384, 3370}, 1250, 8);
  // Two columns by three rows: tiles 0 and 1 share the bottom row and tile 2 starts the next, y
  // growing upwards as in PDF.
  EXPECT_LT(six[0].x0, six[1].x0);
  EXPECT_EQ(six[0].y0, six[1].y0);
  EXPECT_LT(six[1].y0, six[2].y0);
}

TEST(CollectionPdf, SubPdfHoldsTheRegionsAsSelfContainedPages) {
  auto pdf = col::open_collection_pdf(dossier());
  ASSERT_TRUE(pdf);
  // The visible box is 290 by 380, so a size of 300 gives one column and two rows.
  auto tiles = col::page_tiles(*pdf, 1, 300, 100);
  ASSERT_TRUE(tiles);
  ASSERT_EQ(tiles->size(), 2u);
  std::vector<col::PageRegion> regions;
  // Output pages follow the order of the regions, and a source page may come back several times:
  // pages 1 to 3 are from source page 1, page 4 from page 2, page 5 from page 3.
  for (const auto& t : *tiles) regions.push_back({1, t});
  regions.push_back({1, {10, 20, 300, 400}});
  regions.push_back({2, {0, 0, 50.5f, 60}});  // its box does not read, but the region gives it one
  regions.push_back({3, {0, 0, 612, 792}});
  auto bytes = col::split_pdf_pages(*pdf, regions);
  ASSERT_TRUE(bytes) << bytes.error().message();

  qv::test::TempDir dir;
  const auto path = dir.path() / "sub.pdf";
  write(path, *bytes);
  EXPECT_NE(run("qpdf --check " + path.string() + " 2>&1").find("No syntax or stream encoding errors"),
            std::string::npos);
  EXPECT_EQ(run("qpdf --show-npages " + path.string()), "5\n");
  std::string boxes;  // spaces squeezed
  // pdfinfo pads its columns to line them up; with single spaces the searches below do not depend
  // on the widths.
  for (char c : run("pdfinfo -box -f 1 -l 5 " + path.string() + " 2>&1"))
    if (c != ' ' || boxes.empty() || boxes.back() != ' ') boxes.push_back(c);
  EXPECT_NE(boxes.find("Page 4 MediaBox: 0.00 0.00 50.50 60.00"), std::string::npos) << boxes;
  EXPECT_NE(boxes.find("Page 3 MediaBox: 10.00 20.00 300.00 400.00"), std::string::npos) << boxes;
  // No CropBox: pdfinfo shows the media box as the crop box.
  EXPECT_NE(boxes.find("Page 3 CropBox: 10.00 20.00 300.00 400.00"), std::string::npos) << boxes;
  EXPECT_NE(boxes.find("Page 4 rot: 90"), std::string::npos) << boxes;
  // Page 5 is the one whose region contains the text, drawn at 72, 720.
  EXPECT_NE(run("pdftotext -f 5 -l 5 " + path.string() + " -").find("Relais CV12"), std::string::npos);

  QPDF sub;
  // qpdf reads from this buffer without copying it, so bytes must outlive sub.
  sub.processMemoryFile("sub", bytes->data(), bytes->size());
  EXPECT_FALSE(sub.getTrailer().hasKey("/Info"));
  auto keys = sub.getRoot().getKeys();
  EXPECT_EQ(keys, (std::set<std::string>{"/Pages", "/Type"}));
  auto pages = QPDFPageDocumentHelper(sub).getAllPages();
  ASSERT_EQ(pages.size(), 5u);
  for (auto& page : pages) {
    auto dict = page.getObjectHandle();
    for (const char* gone : {"/CropBox", "/Annots", "/StructParents"}) EXPECT_FALSE(dict.hasKey(gone)) << gone;
    // getKey looks in the page's own dictionary and does not climb to the parent, so this and the
    // next check show that the inherited values were copied onto each page.
    EXPECT_TRUE(dict.getKey("/Resources").isDictionary());
    EXPECT_EQ(dict.getKey("/Rotate").getIntValue(), 90);
    // One shared stream for all five pages: repeating a source page does not repeat its content.
    EXPECT_EQ(dict.getKey("/Contents").getObjGen(), pages[0].getObjectHandle().getKey("/Contents").getObjGen());
  }
  // Only the pages' own objects remain: the source pages, the middle node, outlines and annotations do not.
  EXPECT_EQ(run("qpdf --show-xref " + path.string() + " | grep -c uncompressed"), "9\n");

  EXPECT_EQ(col::split_pdf_pages(*pdf, {{4, {0, 0, 1, 1}}}).error().message(), col::kPageOutsideMessage);
}

}  // namespace

}  // namespace unit_commands_collection_pdf_pages
#undef POINTERHOLDER_TRANSITION
