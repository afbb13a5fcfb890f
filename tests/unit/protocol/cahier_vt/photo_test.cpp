// The reserve photo record and its acceptance check.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "domain/encoding.hpp"
#include "harness.hpp"
#include "protocol/cahier_vt/photo.hpp"

namespace unit_protocol_cahier_vt_photo {
namespace {

using namespace qv::protocol::cahier_vt;
using namespace qv::protocol::cahier_vt::testing;

// Lower case with hyphens is the form the writer gives back. The braced, URN and hyphenless
// spellings in the table are all expected to come out as this text.
const std::string U = "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b";

// Reading and acceptance are separate. A row with an empty expected message must be read, and one
// such row holds empty data and image/gif, which only the later check would judge. Where a last
// column is given, it is the text the record must be written back as.
TEST(CahierVtPhotoRecord, EverySourceGivesTheVerdictOfTheTable) {
  // The names stand in field order, which is also the order of the array form and of the written
  // text. A new or moved field changes this message as well.
  const std::string keys = "expected one of `cahierId`, `reserveId`, `name`, `mime`, `sha256`, `data`";
  const std::string written = R"({"cahierId":")" + U + R"(","reserveId":"r1","name":"n","mime":"image/png","sha256":"ab","data":"AAAA"})";
  std::string upper_key = R"({"CahierId":")" + U + R"("})";
  // The needle for this error is ":5" because a bare "5" would first match inside the UUID. The
  // wrong type is reported at once, before the absent name, mime, sha256 and data.
  std::string reserve_number = R"({"cahierId":")" + U + R"(","reserveId":5})";
  std::string data_null = R"({"data":null})";
  std::string cahier_number = R"({"cahierId":1})";
  std::string bad_uuid = R"({"cahierId":"6f1c2a3b"})";
  std::string five = R"([")" + U + R"(","r1","n","image/png","ab"])";
  // The text reader stops after the sixth value and finds the seventh as trailing characters,
  // while the other readers know the array's size and report length 7.
  std::string seven = R"([")" + U + R"(","r1","n","image/png","ab","","x"])";
  // The other texts are empty yet present, so the missing key is the sole fault: an empty string
  // counts as given, an absent key does not.
  std::string no_data = R"({"cahierId":")" + U + R"(","reserveId":"","name":"","mime":"","sha256":""})";
  std::vector<Case> cases = {
      {"keys in any order", R"({"data":"AAAA","sha256":"ab","mime":"image/png","name":"n","reserveId":"r1","cahierId":")" + U + R"("})",
       "", kAsText, kAsText, kAsValue, written},
      {"cahierId upper case, braced", R"({"cahierId":"{6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B}","reserveId":"r1","name":"n","mime":"image/png","sha256":"ab","data":"AAAA"})",
       "", kAsText, kAsText, kAsValue, written},
      {"cahierId in URN form", R"(["urn:uuid:6F1C2A3B-4d5e-4f60-8a7b-9c0d1e2f3a4b","r1","n","image/png","ab","AAAA"])",
       "", kAsText, kAsText, kAsValue, written},
      {"cahierId without hyphens", R"(["6f1c2a3b4d5e4f608a7b9c0d1e2f3a4b","r1","n","image/png","ab","AAAA"])", "",
       kAsText, kAsText, kAsValue, written},
      {"empty data and a mime the check refuses", R"([")" + U + R"(","","","image/gif","ABCD",""])", ""},
      {"a key in another case", upper_key, at("unknown field `CahierId`, " + keys, upper_key, "\"CahierId\"")},
      {"reserveId a number", reserve_number, at("invalid type: integer `5`, expected a string", reserve_number, ":5")},
      {"data null", data_null, at("invalid type: null, expected a string", data_null, "null")},
      {"cahierId a number", cahier_number, at("invalid type: integer `1`, expected a formatted UUID string", cahier_number, "1")},
      {"cahierId not a UUID", bad_uuid,
       at("UUID parsing failed: invalid length: expected length 32 for simple format, found 8", bad_uuid, "\"6f1c2a3b\"")},
      {"data missing", no_data, at_end("missing field `data`", no_data)},
      {"five elements", five, at_end("invalid length 5, expected struct CahierVtPhoto with 6 elements", five)},
      {"seven elements", seven, at("trailing characters", seven, "\"\",\""), "invalid length 7, expected fewer elements in array",
       "invalid length 7, expected 6 elements in sequence", "invalid length 7, expected 6 elements in sequence"},
      {"a string", R"("x")", "invalid type: string \"x\", expected struct CahierVtPhoto at line 1 column 3"},
  };
  run_table(QV_READERS(cahier_vt_photo, CahierVtPhoto), cases);
}

// Resizing either pads the eight signature bytes with 0x5A or cuts them: png(8) is the signature
// alone, and png(7) lacks its last byte and must be refused.
std::vector<std::uint8_t> png(std::size_t size) {
  std::vector<std::uint8_t> b = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  b.resize(size, 0x5A);
  return b;
}

// The digest is taken over the raw bytes, not over the Base64 text. The MIME type is stored
// unchecked, so a row can declare a type that the bytes contradict. The book id keeps its default.
CahierVtPhoto photo_of(const std::vector<std::uint8_t>& bytes, const std::string& mime) {
  CahierVtPhoto p;
  p.reserve_id = "r-1_A";
  p.name = "IMG_0001.png";
  p.mime = mime;
  p.data = qv::base64_encode(bytes);
  p.sha256 = qv::sha256_hex(bytes);
  return p;
}

TEST(CahierVtPhotoCheck, BoundaryRows) {
  // FF D8 FF is the JPEG start; the two bytes after it are filler, as the row with the three start
  // bytes alone is accepted too.
  const std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00};
  struct Row {
    std::string name;
    CahierVtPhoto photo;
    bool accepted;
  };
  // The photo is taken by value, so `ok` stays intact for the next row. The digest is not
  // recomputed after the change.
  auto with = [](CahierVtPhoto p, auto change) {
    change(p);
    return p;
  };
  const CahierVtPhoto ok = photo_of(png(64), "image/png");
  // The size limit is inclusive: 614,400 bytes give 819,200 Base64 characters and pass, one byte
  // more gives 819,204 and fails. Ten bytes encode to 16 characters ending in "==", which leaves
  // padding to remove. The longest accepted name is 198 letters plus the two UTF-8 bytes of "é",
  // 200 in all. The name with NUL needs its explicit length 3, or the string would end at "a".
  std::vector<Row> rows = {
      {"a small PNG", ok, true},
      {"a PNG of exactly 614,400 bytes", photo_of(png(614'400), "image/png"), true},
      {"a PNG of 614,401 bytes", photo_of(png(614'401), "image/png"), false},
      {"a JPEG", photo_of(jpeg, "image/jpeg"), true},
      {"the three JPEG start bytes alone", photo_of({0xFF, 0xD8, 0xFF}, "image/jpeg"), true},
      {"a JPEG of two bytes", photo_of({0xFF, 0xD8}, "image/jpeg"), false},
      {"the eight PNG signature bytes alone", photo_of(png(8), "image/png"), true},
      {"seven PNG signature bytes", photo_of(png(7), "image/png"), false},
      {"a PNG declared as JPEG", photo_of(png(64), "image/jpeg"), false},
      {"a JPEG declared as PNG", photo_of(jpeg, "image/png"), false},
      {"image/jpg", photo_of(jpeg, "image/jpg"), false},
      {"IMAGE/PNG", photo_of(png(64), "IMAGE/PNG"), false},
      {"image/png with a space", photo_of(png(64), "image/png "), false},
      {"a line break in the Base64", with(ok, [](auto& p) { p.data.insert(8, "\n"); }), false},
      {"the final padding missing", with(photo_of(png(10), "image/png"), [](auto& p) { p.data.pop_back(); }), false},
      {"a surplus padding group", with(ok, [](auto& p) { p.data += "===="; }), false},
      {"unused bits set in the last character",
       with(photo_of(png(10), "image/png"), [](auto& p) { p.data[p.data.size() - 3] = 'B'; }), false},
      {"empty data", with(ok, [](auto& p) { p.data.clear(); }), false},
      {"the digest in upper case", with(ok, [](auto& p) {
         // The cast matters because toupper is undefined for a negative char. The digest must
         // match in case as well as in value.
         for (auto& c : p.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
       }), false},
      {"another image's digest", with(ok, [](auto& p) { p.sha256 = qv::sha256_hex(png(65)); }), false},
      {"a reserve id of 64 bytes", with(ok, [](auto& p) { p.reserve_id = std::string(64, 'a'); }), true},
      {"a reserve id of 65 bytes", with(ok, [](auto& p) { p.reserve_id = std::string(65, 'a'); }), false},
      {"a reserve id with a period", with(ok, [](auto& p) { p.reserve_id = "r.1"; }), false},
      {"an empty reserve id", with(ok, [](auto& p) { p.reserve_id.clear(); }), false},
      {"a name of spaces", with(ok, [](auto& p) { p.name = "   "; }), false},
      {"a name of no-break spaces", with(ok, [](auto& p) { p.name = "\u00a0\u3000"; }), false},
      {"a name of 200 bytes", with(ok, [](auto& p) { p.name = std::string(198, 'x') + "é"; }), true},
      {"a name of 201 bytes", with(ok, [](auto& p) { p.name = std::string(201, 'x'); }), false},
      {"a name holding NUL", with(ok, [](auto& p) { p.name = std::string("a\0b", 3); }), false},
      {"the book id is not looked at", with(ok, [](auto& p) { p.cahier_id = qv::json::Uuid{}; }), true},
  };
  // EXPECT lets the remaining rows run after a failure, and the row name tells which one failed.
  for (const auto& row : rows) {
    EXPECT_EQ(validate_cahier_photo(row.photo), row.accepted) << row.name;
  }
}

TEST(CahierVtPhotoCheck, DecodedBytes) {
  auto bytes = png(20);
  auto p = photo_of(bytes, "image/png");
  EXPECT_EQ(cahier_photo_bytes(p), bytes);
  // Offset 4 is the border between two groups of four characters. Even there a line break is
  // refused rather than skipped.
  p.data.insert(4, "\r\n");
  EXPECT_FALSE(cahier_photo_bytes(p));
  // The record is rebuilt to get rid of the line break. Twenty bytes encode to 28 characters with
  // one "=", so dropping the last character removes just the padding.
  p = photo_of(bytes, "image/png");
  p.data.pop_back();
  EXPECT_FALSE(cahier_photo_bytes(p));
  // Nothing but Base64 is judged here.
  p = photo_of({1, 2, 3}, "text/plain");
  // The parentheses around the vector keep the commas in its braces from splitting the macro's
  // arguments.
  EXPECT_EQ(cahier_photo_bytes(p), (std::vector<std::uint8_t>{1, 2, 3}));
}

}  // namespace

}  // namespace unit_protocol_cahier_vt_photo
