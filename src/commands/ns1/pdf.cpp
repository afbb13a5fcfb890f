// The NS1 request PDF: the layout of a request on A4 pages (title block, header boxes, comment, lines table,
// traceability page, footers) and its assembly on the shared template, of which only the font is kept.

#include <algorithm>
#include <ctime>
#include <set>
#include <string>
#include <utility>

#include "commands/ns1/ns1.hpp"
#include "commands/ns1/pdf.hpp"
#include "domain/log.hpp"
#include "domain/text.hpp"
#include "platform/pdf/pdf_service.hpp"
#include "protocol/ns1/rules.hpp"

namespace qv::commands::ns1 {
namespace {

namespace pn = protocol::ns1;

// Lays a request out from top to bottom on pages and turns them into one PDF.
// render_ns1_request_pdf builds a Renderer, whose run() calls prepare() first because the later
// steps use the measures it derives, then draws the parts in print order. The steps share
// current_, the page being drawn, and y_, the height reached on it in points from the bottom edge.
// y_ falls as content is added, and a step short of room calls new_page() and sets y_ again.
// assemble() takes over once the pages are finished, since each footer prints the total count.
constexpr Rgb kTeal{0.08, 0.32, 0.39};
constexpr Rgb kSlate{0.36, 0.42, 0.47};
constexpr Rgb kPale{0.95, 0.97, 0.98};
constexpr Rgb kRuleGrey{0.82, 0.87, 0.89};
constexpr Rgb kWhite{1, 1, 1};

struct Column {
  const char* label;
  double weight;
};
// The position in this array is the column index used by the request's list, by shown_columns()
// and by the switch in cell(), so reordering it means changing those too. The weights are
// relative: a column gets its share of the total weight of the columns shown.
constexpr Column kColumns[] = {
    {"Désignation NS1", 3.8}, {"Repère", 1.0},      {"Code NS1", 1.5},
    {"Quantité", 1.1},        {"Unité", 1.0},       {"Affectation", 2.2},
    {"Réf. approvisionnement", 2.2},
};
constexpr std::size_t kQuantityColumn = 3;

// A mark outside this list prints as its stored text instead of failing the page.
std::string mark_label(const std::string& mark) {
  if (mark == "npa") return "NPA";
  if (mark == "annule") return "Annulé";
  if (mark == "plus_utilise") return "Plus utilisé";
  if (mark == "absent_bornage") return "Absent du bornage";
  if (mark == "hors_vuvu") return "Hors VUVU";
  return mark;
}

std::string local_date(const Clock& clock) {
  const std::time_t t = std::chrono::system_clock::to_time_t(clock.wall());
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%d/%m/%Y", &tm);
  return buf;
}

// An absent key, a value that is not a string and a source that is not an object give an empty
// text, so the traceability block still prints with a gap.
std::string member_text(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool is_blank(std::string_view s) { return !text::is_non_blank(s); }

// Serves for one run: prepare() appends to the member vectors and run() moves the pages out. It
// keeps references to the request and the clock and a span over the checked lines, so the caller's
// objects must outlive it.
class Renderer {
 public:
  Renderer(const pn::Request& request, std::span<const CheckedLine> checked, bool draft, const Clock& clock)
      : request_(request), checked_(checked), draft_(draft), clock_(clock) {
    // A4 in points, with the sides swapped for landscape. render_ns1_request_pdf passes assemble()
    // the same pair, which must agree with the one used for the layout.
    W_ = request.landscape ? 842 : 595;
    H_ = request.landscape ? 595 : 842;
  }

  Result<std::vector<PdfPage>> run() {
    TRY(prepare());
    TRY(title_block(current_));
    TRY(header_boxes());
    TRY(comment());
    TRY(table());
    TRY(traceability());
    // new_page() stores a page only when the next one starts, so the last page has to be added
    // here.
    pages_.push_back(std::move(current_));
    return std::move(pages_);
  }

 private:
  Status prepare() {
    // shown_, xs_, widths_ and labels_ run in parallel: entry i of each describes the i-th column
    // shown, while shown_[i] is its index in kColumns.
    for (const ShownColumn& c : shown_columns(request_.columns, W_)) {
      shown_.push_back(c.index);
      xs_.push_back(c.x);
      widths_.push_back(c.width);
    }
    if (shown_.empty()) return fail(AppError::validation(kNoColumnMessage));
    reference_ = wrap_pdf_text(request_.reference, W_ - 64, 8.5);
    // T_ is the reference height under the title block, lowered by 11 for each line of the
    // reference. In portrait with one line it is 842 - 86 - 11 = 745, with two 734. It holds for
    // the whole document because the same block heads every page.
    T_ = (H_ - 86) - 11 * static_cast<double>(reference_.size());
    std::size_t most = 0;
    for (std::size_t i = 0; i < shown_.size(); ++i) {
      labels_.push_back(wrap_pdf_text(kColumns[shown_[i]].label, widths_[i] - 16, 7.5));
      most = std::max(most, labels_.back().size());
    }
    // The header band is as high as its tallest label needs: 26 for one line, 36 for two.
    hh_ = 10 * static_cast<double>(most) + 16;
    return {};
  }

  // Draws between the top edge and T_ and leaves y_ alone.
  Status title_block(PdfPage& page) {
    TRY(ns1_pdf_colored_text(page, 32, H_ - 35, 18, "Demande de matériel NS1", kTeal));
    const std::string status = std::string(draft_ ? "BROUILLON" : "DEMANDE INTERNE") + "  /  Indice " +
                               std::to_string(request_.revision) + "  /  " + local_date(clock_);
    TRY(ns1_pdf_colored_text(page, 32, H_ - 53, 8, status, kSlate));
    for (std::size_t i = 0; i < reference_.size(); ++i)
      TRY(ns1_pdf_text(page, 32, H_ - 69 - 11 * static_cast<double>(i), 8.5, reference_[i]));
    pdf_fill_rect(page, 32, T_ + 9, W_ - 64, 1.5, kTeal);
    return {};
  }

  // The caller must set y_ afterwards, because the height to resume at depends on what it draws:
  // T_ - 8 for the boxes and the comment, T_ - 12 for the traceability text.
  Status new_page() {
    pages_.push_back(std::move(current_));
    current_ = {};
    return title_block(current_);
  }

  // Returns the lower edge of the band, which the callers store as the new y_.
  Result<double> table_header(double top) {
    pdf_fill_rect(current_, 32, top - hh_, W_ - 64, hh_, kTeal);
    for (std::size_t i = 0; i < shown_.size(); ++i) {
      for (std::size_t j = 0; j < labels_[i].size(); ++j) {
        const std::string& line = labels_[i][j];
        // The quantity label is centred in its column and the others start 8 in. A label 40 wide
        // in a column of 60 starts at 10. The labels were wrapped to the width less 16, which
        // leaves 8 on both sides.
        const double dx = shown_[i] == kQuantityColumn ? (widths_[i] - text_width(line, 7.5)) / 2 : 8;
        TRY(ns1_pdf_colored_text(current_, xs_[i] + dx, top - 13 - 10 * static_cast<double>(j), 7.5, line, kWhite));
      }
    }
    return top - hh_;
  }

  Status new_page_with_header() {
    TRY(new_page());
    y_ = TRY(table_header(T_ - 8));
    return {};
  }

  Status header_boxes() {
    y_ = T_ - 8;
    const std::pair<const char*, const std::string*> fields[] = {
        {"DEMANDEUR", &request_.author},      {"POSTE / SEI", &request_.post},
        {"ENTREPRISE", &request_.company},    {"CHANTIER", &request_.project},
        {"DESTINATAIRE", &request_.recipient}, {"LIVRAISON", &request_.delivery},
    };
    // Blank fields are dropped before pairing, so the boxes close up. With the second field blank,
    // the first and third share the first row.
    std::vector<std::pair<const char*, const std::string*>> kept;
    for (const auto& f : fields)
      if (!is_blank(*f.second)) kept.push_back(f);
    // Two boxes with a gap of 12 fill the width between the margins of 32. In portrait each is
    // 259.5 wide, and the second starts at 303.5 and ends at 563.
    const double b = (W_ - 76) / 2;
    for (std::size_t g = 0; g < kept.size(); g += 2) {
      const std::size_t count = std::min<std::size_t>(2, kept.size() - g);
      std::vector<std::vector<std::string>> values;
      std::size_t m = 0;
      for (std::size_t k = 0; k < count; ++k) {
        values.push_back(wrap_pdf_text(*kept[g + k].second, b - 20, 9));
        m = std::max(m, values.back().size());
      }
      // Long values are cut into slices of 20 lines so that one box cannot outgrow a page. With 25
      // lines the slices hold 20 and 5 and the boxes are 265 and 85 high. Both boxes of a pair
      // take the height of the longer value, and the label is repeated on each slice.
      for (std::size_t s = 0; s < m; s += 20) {
        const std::size_t v = std::min<std::size_t>(m - s, 20);
        const double h = 12 * static_cast<double>(v) + 25;
        if (y_ - h < 60) {
          TRY(new_page());
          y_ = T_ - 8;
        }
        for (std::size_t k = 0; k < count; ++k) {
          const double x = 32 + static_cast<double>(k) * (b + 12);
          pdf_fill_rect(current_, x, y_ - h, b, h, kPale);
          TRY(ns1_pdf_colored_text(current_, x + 10, y_ - 12, 7, kept[g + k].first, kSlate));
          for (std::size_t j = 0; j < v && s + j < values[k].size(); ++j)
            TRY(ns1_pdf_text(current_, x + 10, y_ - 26 - 12 * static_cast<double>(j), 9, values[k][s + j]));
        }
        // The box height of 12 * v + 25 plus a gap of 8.
        y_ -= 12 * static_cast<double>(v) + 33;
      }
    }
    return {};
  }

  Status comment() {
    if (is_blank(request_.comment)) return {};
    for (const std::string& line : wrap_pdf_text("Commentaire : " + request_.comment, W_ - 80, 8.5)) {
      if (y_ < 66) {
        TRY(new_page());
        y_ = T_ - 8;
      }
      TRY(ns1_pdf_colored_text(current_, 40, y_ - 10, 8.5, line, kSlate));
      y_ -= 12;
    }
    return {};
  }

  // The text of a shown column for one line. Stored rows may hold fewer cells than the catalogue's 13:
  // a missing cell prints as an empty text.
  std::string cell(std::size_t column, const pn::Line& line, const pn::Row& row) const {
    // The first three columns come from cells 1, 2 and 4 of the checked catalogue row, the others
    // from the request line. A quantity of 0 takes the singular unit, as 1 does.
    switch (column) {
      case 0: return std::string(pn::cell_at(row, 1));
      case 1: return std::string(pn::cell_at(row, 2));
      case 2: return std::string(pn::cell_at(row, 4));
      case 3: return std::to_string(line.quantity);
      case 4: return line.quantity <= 1 ? "pièce" : "pièces";
      case 5: return line.destination.empty() ? "-" : line.destination;
      default: return line.supply_reference.empty() ? "-" : line.supply_reference;
    }
  }

  Status table() {
    y_ -= 16;
    // Moves the heading to a new page when too little height is left for it, the header band and
    // the start of a row.
    if (y_ < 130) {
      TRY(new_page());
      y_ = T_ - 8;
    }
    TRY(ns1_pdf_colored_text(current_, 32, y_,
                             10, "MATÉRIELS DEMANDÉS  /  " + std::to_string(checked_.size()) + " ligne(s)", kTeal));
    y_ = TRY(table_header(y_ - 14));
    // The two lists are matched by position, so the shorter one sets how many rows can be drawn.
    const std::size_t rows = std::min(request_.lines.size(), checked_.size());
    for (std::size_t i = 0; i < rows; ++i) TRY(table_row(request_.lines[i], checked_[i].row));
    return {};
  }

  // Wraps the cells and details first, because the height must be known before choosing the page,
  // then draws them line by line.
  Status table_row(const pn::Line& line, const pn::Row& row) {
    std::vector<std::vector<std::string>> cells;
    std::size_t m = 0;
    for (std::size_t i = 0; i < shown_.size(); ++i) {
      cells.push_back(wrap_pdf_text(cell(shown_[i], line, row), widths_[i] - 16, 8.5));
      m = std::max(m, cells.back().size());
    }
    std::vector<std::string> details;
    auto add_detail = [&](const std::string& text) {
      for (auto& l : wrap_pdf_text(text, W_ - 88, 7.5)) details.push_back(std::move(l));
    };
    if (!row.marks.empty()) {
      std::string labels;
      for (std::size_t k = 0; k < row.marks.size(); ++k) labels += (k ? ", " : "") + mark_label(row.marks[k]);
      add_detail("Signalements : " + labels);
    }
    if (!is_blank(line.supply_source)) add_detail("Source d’approvisionnement : " + line.supply_source);
    if (!is_blank(line.note)) add_detail("Note : " + line.note);

    // Two cell lines and one detail line give 24 + 16 + 10.5 + 12 = 62.5. The drawing below takes
    // 60.5 down to the closing rule, so a change to its steps must be carried over here.
    const double h = 12 * static_cast<double>(m) + 16 + 10.5 * static_cast<double>(details.size()) + 12;
    // A row that would cross the bottom moves whole to a new page, provided it is short enough for
    // one. A taller row starts where it is and is broken by the checks in the loops below.
    if (y_ - h < 55 && h < T_ - hh_ - 55) TRY(new_page_with_header());
    y_ -= 8;
    for (std::size_t j = 0; j < m; ++j) {
      if (y_ < 68) {
        TRY(new_page_with_header());
        y_ -= 8;
      }
      // The band goes down before the texts of its line, since a later fill would cover them.
      // Bands 16 high at steps of 12 overlap, so a row shows no stripes.
      pdf_fill_rect(current_, 32, y_ - 15, W_ - 64, 16, kPale);
      for (std::size_t i = 0; i < shown_.size(); ++i) {
        if (j >= cells[i].size()) continue;
        const std::string& text = cells[i][j];
        const double dx = shown_[i] == kQuantityColumn ? (widths_[i] - cell_text_width(text)) / 2 : 8;
        TRY(ns1_pdf_text(current_, xs_[i] + dx, y_ - 10, 8.5, text));
      }
      y_ -= 12;
    }
    y_ -= 10;
    for (const std::string& detail : details) {
      if (y_ < 65) {
        TRY(new_page_with_header());
        y_ -= 10;
      }
      TRY(ns1_pdf_colored_text(current_, 44, y_ - 8, 7.5, detail, kSlate));
      y_ -= 10.5;
    }
    y_ -= 8;
    pdf_fill_rect(current_, 32, y_, W_ - 64, 0.5, kRuleGrey);
    y_ -= 6;
    return {};
  }

  Status traceability() {
    TRY(new_page());
    TRY(ns1_pdf_colored_text(current_, 32, T_ - 12, 12, "Traçabilité et restrictions documentaires", kTeal));
    y_ = T_ - 36;
    std::set<std::string> seen;
    for (const CheckedLine& line : checked_) {
      // Lines of the same catalogue version share one block, taken from the first of them.
      if (!seen.insert(line.version).second) continue;
      // Only a JSON true restricts; a text or a number does not. The key is tested first because
      // reading a missing key of a constant JSON object is undefined.
      const bool restricted = line.policy.is_object() && line.policy.contains("external_forbidden") &&
                              line.policy["external_forbidden"] == true;
      // Without a restriction its line stays empty and wrap_pdf_text keeps it as a blank line. The
      // model name repeats the value of kTemplateId.
      const std::string block =
          "Source : " + member_text(line.source, "number") + " / " + member_text(line.source, "edition") + " / " +
          member_text(line.source, "date") + "\nCatalogue structuré : " + line.version + "\nSHA-256 PDF : " + line.sha +
          "\n" + (restricted ? "Communication externe interdite sans autorisation de l’émetteur." : "") +
          "\nModèle : ns1-a4-6. Horodatage local. Aucun visa ou signature numérique.";
      for (const std::string& text : wrap_pdf_text(block, W_ - 64, 8)) {
        if (y_ < 65) {
          TRY(new_page());
          y_ = T_ - 12;
        }
        TRY(ns1_pdf_colored_text(current_, 32, y_, 8, text, kSlate));
        y_ -= 12;
      }
      y_ -= 16;
    }
    return {};
  }

  const pn::Request& request_;
  std::span<const CheckedLine> checked_;
  bool draft_;
  const Clock& clock_;
  double W_ = 595, H_ = 842, T_ = 0, hh_ = 0, y_ = 0;
  std::vector<std::size_t> shown_;
  std::vector<double> widths_, xs_;
  std::vector<std::vector<std::string>> labels_;
  std::vector<std::string> reference_;
  std::vector<PdfPage> pages_;
  PdfPage current_;
};

void log_failure(std::string_view what, std::string_view error) {
  // The replace handler is needed because dump() throws by default on invalid UTF-8, which an
  // error text might hold.
  log::event("quentrovia_studio_lib::ns1",
             nlohmann::json{{"event", "ns1_pdf_failed"}, {"step", what}, {"error", error}}.dump(-1, ' ', false,
                                                                                                nlohmann::json::error_handler_t::replace),
             spdlog::level::err);
}

// The user's message of a failed assembly step, and the name the log gives the step.
std::pair<std::string_view, std::string_view> assembly_step(platform::pdf::AssemblyStep step) {
  using platform::pdf::AssemblyStep;
  // kWrite leaves the switch for the shared return below, which also answers for a value outside
  // the list.
  switch (step) {
    case AssemblyStep::kTemplate: return {kTemplateUnreadableMessage, "template"};
    case AssemblyStep::kFont: return {kFontMissingMessage, "font"};
    case AssemblyStep::kResources: return {kWritingMessage, "resources"};
    case AssemblyStep::kPage: return {kEncodingMessage, "page"};
    case AssemblyStep::kWrite: break;
  }
  return {kWritingMessage, "write"};
}

// The pages on the template: its font entry "TrakSans" kept, everything else of it dropped by the writer (in
// the PDF module). The footers are written before the template is read: both it and the glyph map are built
// in, so neither's failure can hide the other's.
Result<std::vector<std::uint8_t>> assemble(std::vector<PdfPage>& pages, std::int64_t revision, double W, double H) {
  // The total is taken before the first footer, so no page may be added after this point.
  const std::size_t count = pages.size();
  std::vector<std::string> contents;
  contents.reserve(count);
  for (std::size_t p = 0; p < count; ++p) {
    const std::string footer = "Quentrovia Studio | Révision " + std::to_string(revision) + " | " +
                               std::to_string(p + 1) + "/" + std::to_string(count);
    TRY(ns1_pdf_text(pages[p], 32, 25, 8, footer));
    contents.push_back(content_stream_text(pages[p]));
  }
  platform::pdf::PdfBackend* backend = platform::pdf::pdf_backend();
  if (backend == nullptr) return fail(AppError::storage(platform::pdf::kModuleUnavailableMessage));
  auto document = backend->assemble_on_font(ns1_template_pdf(), contents, W, H);
  if (!document) {
    const auto [message, step] = assembly_step(document.error().step);
    // The detailed error goes to the log only; the caller receives the fixed message of the step.
    if (document.error().error) log_failure(step, *document.error().error);
    return fail(AppError::storage(message));
  }
  return std::move(*document);
}

}  // namespace

std::vector<ShownColumn> shown_columns(std::span<const qv::json::Usize> columns, double page_width) {
  std::vector<ShownColumn> shown;
  double total = 0;
  // Walking the table instead of the request's list drops duplicates and unknown indices and fixes
  // the order: a list of 4, 1, 1, 99 shows columns 1 and 4.
  for (std::size_t k = 0; k < std::size(kColumns); ++k)
    if (std::find(columns.begin(), columns.end(), k) != columns.end()) {
      shown.push_back({k, 0, 0});
      total += kColumns[k].weight;
    }
  double x = 32;
  for (ShownColumn& c : shown) {
    c.x = x;
    // Columns 1 and 4 alone weigh 1.0 each, so in portrait both are 531 / 2 = 265.5 wide and start
    // at 32 and 297.5. With no column shown the loop does not run and nothing is divided by zero.
    c.width = (page_width - 64) * kColumns[c.index].weight / total;
    x += c.width;
  }
  return shown;
}

Result<std::vector<std::uint8_t>> render_ns1_request_pdf(const pn::Request& request, std::span<const CheckedLine> checked,
                                                         bool draft, const Clock& clock) {
  Renderer renderer(request, checked, draft, clock);
  std::vector<PdfPage> pages = TRY(renderer.run());
  return assemble(pages, request.revision, request.landscape ? 842 : 595, request.landscape ? 595 : 842);
}

}  // namespace qv::commands::ns1
