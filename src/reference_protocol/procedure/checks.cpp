#include "reference_protocol/procedure/checks.hpp"

#include <array>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "domain/encoding.hpp"
#include "domain/text.hpp"
#include "reference_protocol/validation.hpp"

namespace qv::reference_protocol::procedure {
namespace {

constexpr std::string_view kPosition = "Position de bloc invalide";
constexpr std::string_view kLayout = "Disposition de bloc invalide";
constexpr std::string_view kRowHeight = "Hauteur de ligne invalide";
constexpr std::string_view kColumnWidth = "Largeur de colonne invalide";
constexpr std::string_view kFormat = "Mise en forme invalide";
constexpr std::string_view kRichTooLarge = "Texte riche trop volumineux";
constexpr std::string_view kLink = "Lien invalide";
constexpr std::string_view kStyle = "Style de texte invalide";
constexpr std::string_view kRichMismatch = "Texte riche et texte de recherche incohérents";
constexpr std::string_view kImagePosition = "Position image invalide";
constexpr std::string_view kImageSize = "Dimensions image invalides";
constexpr std::string_view kImageTooLarge = "Image trop volumineuse";
constexpr std::string_view kImageBase64 = "Image base64 invalide";
constexpr std::string_view kImageType = "Type ou empreinte de l'image invalide";
constexpr std::string_view kImageProvenance = "Provenance de l'image requise";
constexpr std::string_view kAnnotations = "Annotations de figure invalides";
constexpr std::string_view kChoices = "Choix de branche invalides";
constexpr std::string_view kZone = "Zone source invalide";

constexpr double kMaxPoints = 2400;

// Written so that a NaN is outside every range; -0.0 counts as zero.
bool within(double v, double low, double high) { return v >= low && v <= high; }

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_colour(std::string_view s) {
  if (s.size() != 7 || s[0] != '#') return false;
  for (std::size_t i = 1; i < 7; ++i)
    if (!is_hex(s[i])) return false;
  return true;
}

// C0 controls, DEL and the C1 controls (U+0080 to U+009F, encoded C2 80 to C2 9F).
bool has_control(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < s.size()) {
      auto n = static_cast<unsigned char>(s[i + 1]);
      if (n >= 0x80 && n <= 0x9F) return true;
    }
  }
  return false;
}

bool link_ok(std::string_view href) {
  if (href.size() > 2000 || has_control(href)) return false;
  return href.starts_with("https://") || href.starts_with("http://") || href.starts_with("mailto:");
}

bool font_ok(std::string_view family) {
  constexpr std::array<std::string_view, 6> kFamilies = {"Arial",   "Calibri",     "Verdana",
                                                          "Georgia", "Courier New", "Times New Roman"};
  for (auto f : kFamilies)
    if (family == f) return true;
  return false;
}

CheckResult check_lengths(const std::vector<double>& values, std::size_t max_count, std::string_view message) {
  if (values.size() > max_count) return message;
  for (double v : values)
    if (!within(v, 1, kMaxPoints)) return message;
  return std::nullopt;
}

}  // namespace

bool is_colour_form(std::string_view s) { return is_colour(s); }

CheckResult check_block_layout(const BlockLayout& layout) {
  if (layout.top_pt && !within(*layout.top_pt, 0, kMaxPoints)) return kPosition;
  if (!within(layout.left_pt, 0, kMaxPoints) || !within(layout.space_before_pt, 0, kMaxPoints) ||
      !within(layout.width_pt, 1, kMaxPoints) ||
      (layout.line_height_pt && !within(*layout.line_height_pt, 1, kMaxPoints)))
    return kLayout;
  return std::nullopt;
}

CheckResult check_row_heights(const std::vector<double>& heights) { return check_lengths(heights, 500, kRowHeight); }

CheckResult check_column_widths(const std::vector<double>& widths) {
  return check_lengths(widths, 100, kColumnWidth);
}

CheckResult check_text_format(const TextFormat& format) {
  if (format.level > 3) return kFormat;
  if (format.align != "left" && format.align != "center" && format.align != "right") return kFormat;
  if (format.list != "none" && format.list != "bullet" && format.list != "ordered") return kFormat;
  if (format.start && (*format.start < 1 || *format.start > 1'000'000)) return kFormat;
  return std::nullopt;
}

CheckResult check_rich_text(const RichText& rich) {
  if (rich.size() > 1000) return kRichTooLarge;
  for (const auto& paragraph : rich)
    if (paragraph.size() > 2000) return kRichTooLarge;
  for (const auto& paragraph : rich) {
    for (const auto& run : paragraph) {
      if (run.href && !link_ok(*run.href)) return kLink;
      if ((run.font_family && !font_ok(*run.font_family)) || (run.font_size && !within(*run.font_size, 5, 72)) ||
          (run.color && !is_colour(*run.color)) || (run.highlight && !is_colour(*run.highlight)))
        return kStyle;
    }
  }
  return std::nullopt;
}

std::string rich_text_plain(const RichText& rich) {
  std::string out;
  for (std::size_t p = 0; p < rich.size(); ++p) {
    if (p) out.push_back('\n');
    for (const auto& run : rich[p]) out += run.text;
  }
  return out;
}

CheckResult check_block_rich_text(const RichText& rich, std::string_view text) {
  if (auto bad = check_rich_text(rich)) return bad;
  if (rich_text_plain(rich) != text) return kRichMismatch;
  return std::nullopt;
}

CheckResult check_image_asset(const ImageAsset& image) {
  if (image.page_position &&
      (!within((*image.page_position)[0], 0, kMaxPoints) || !within((*image.page_position)[1], 0, kMaxPoints)))
    return kImagePosition;
  if ((image.width_pt && !within(*image.width_pt, 1, kMaxPoints)) ||
      (image.height_pt && !within(*image.height_pt, 1, kMaxPoints)))
    return kImageSize;
  if (image.data.size() > 2'000'000 || image.name.size() > 500 || image.provenance.size() > 2000)
    return kImageTooLarge;
  auto bytes = qv::base64_decode(image.data);
  if (!bytes) return kImageBase64;
  if (bytes->size() > 1'500'000) return kImageTooLarge;
  static constexpr unsigned char kPng[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  static constexpr unsigned char kJpeg[] = {0xFF, 0xD8, 0xFF};
  const bool typed = (image.mime == "image/jpeg" && bytes->size() >= 3 && std::memcmp(bytes->data(), kJpeg, 3) == 0) ||
                     (image.mime == "image/png" && bytes->size() >= 8 && std::memcmp(bytes->data(), kPng, 8) == 0);
  if (!typed) return kImageType;
  if (qv::sha256_hex(*bytes) != image.sha256) return kImageType;
  if (!qv::text::is_non_blank(image.provenance)) return kImageProvenance;
  return std::nullopt;
}

CheckResult check_source_zone(const std::array<double, 4>& b) {
  for (double v : b)
    if (!within(v, 0, 1)) return kZone;
  if (!(b[0] < b[2]) || !(b[1] < b[3])) return kZone;
  return std::nullopt;
}

CheckResult check_annotations(const std::vector<Annotation>& annotations) {
  if (annotations.size() > 50) return kAnnotations;
  for (const auto& a : annotations) {
    if (!is_identifier(a.id) || a.text.size() > 500 || !within(a.x, 0, 1) || !within(a.y, 0, 1))
      return kAnnotations;
  }
  std::unordered_set<std::string_view> ids;
  for (const auto& a : annotations)
    if (!ids.insert(a.id).second) return kAnnotations;
  return std::nullopt;
}

CheckResult check_choices(const std::vector<std::string>& choices) {
  if (choices.size() > 30) return kChoices;
  for (const auto& c : choices)
    if (!qv::text::is_non_blank(c) || c.size() > 500) return kChoices;
  std::unordered_set<std::string_view> seen;
  for (const auto& c : choices)
    if (!seen.insert(c).second) return kChoices;
  return std::nullopt;
}

}  // namespace qv::reference_protocol::procedure
