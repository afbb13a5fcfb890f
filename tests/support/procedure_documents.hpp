/*
 * Builds a procedure document in memory from small helpers, each returning a fresh value that a
 * test can alter without touching another's. Bytes from png_bytes pass through png_asset, which
 * hashes and encodes them, into the figure block of valid_document. The blocks of its one section
 * refer to each other by id and repeat some text in plain and rich form, so a change in one place
 * may need its counterpart changed too.
 */
#pragma once
// Procedure documents for tests: one that passes the strict publication checks, with a branch, a step
// under a condition, a measurement, a figure with a real PNG picture, a table with merges and rich cells,
// and rich text. Tests break one thing at a time.

#include <cstdint>
#include <string>
#include <vector>

#include "domain/encoding.hpp"
#include "reference_protocol/procedure/document.hpp"

namespace procedure_docs {

using namespace qv::reference_protocol::procedure;

// `size` bytes that start with the PNG signature.
inline std::string png_bytes(std::size_t size = 64, char fill = 'p') {
  std::string bytes = "\x89PNG\r\n\x1a\n";
  // The guard keeps the unsigned subtraction from wrapping when size is below the 8 signature
  // bytes; substr then cuts the signature, so 4 gives only its first 4 bytes. The default 64 adds
  // 56 fill bytes.
  if (size > bytes.size()) bytes.append(size - bytes.size(), fill);
  return bytes.substr(0, size);
}

inline std::string base64_of(std::string_view bytes) {
  return qv::base64_encode({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// A picture carrying its bytes; `detached` leaves the data out (the cache restores it).
inline ImageAsset png_asset(const std::string& bytes, bool detached = false) {
  ImageAsset image;
  // Taken over the raw bytes, not their base64 text, and set even when detached, so the digest
  // still identifies the absent data.
  image.sha256 = qv::sha256_hex(bytes);
  image.mime = "image/png";
  image.data = detached ? std::string() : base64_of(bytes);
  image.name = "schéma.png";
  image.provenance = "Page 3 du PDF source";
  return image;
}

inline Run run(std::string text) {
  Run r;
  r.text = std::move(text);
  return r;
}

inline Block block(std::string id, Kind kind, std::string text) {
  Block b;
  b.id = std::move(id);
  b.kind = kind;
  b.text = std::move(text);
  b.review = Review::kVerifie;
  return b;
}

inline Criterion approved_criterion() {
  Criterion c;
  c.unit = "V";
  c.precision = 1;
  c.lower = "10,5";
  c.upper = "12";
  c.lower_inclusive = true;
  c.upper_inclusive = true;
  c.approved = true;
  c.provenance = "Notice constructeur";
  c.rule_version = "R1";
  return c;
}

inline Document valid_document(std::string procedure_id = "proc-1", std::string revision_id = "rev-1",
                               std::string picture = png_bytes()) {
  Document d;
  d.schema_version = 1;
  d.procedure_id = std::move(procedure_id);
  d.revision_id = std::move(revision_id);
  d.reference = "MO-CDV-012";
  d.title = "Réglage d’un circuit de voie";
  d.version = "3.1";
  d.owner = "Pôle Signalisation Nord";
  d.rights_verified = true;
  d.distribution = "global";
  d.family = "Circuits de voie";
  d.effective_at = "2024-03-01T00:00:00+01:00";
  // Twelve pages, so the figure's page 3 below falls inside the source.
  d.source = Source{.sha256 = std::string(64, 'a'), .pages = 12, .name = "MO CDV 012.pdf"};

  Section s;
  s.id = "s1";
  s.title = "Préparation";

  Block branch = block("b-branch", Kind::kBranch, "Le coffret est-il ouvert ?");
  branch.choices = {"Oui", "Non"};
  // Stored as a copy: later edits to the local block would not reach the section.
  s.blocks.push_back(branch);

  Block step = block("b-step", Kind::kTechnicalStep, "Ouvrir le coffret");
  // Id and choice repeat the branch block above exactly; renaming either there breaks the link.
  step.condition = Condition{.block_id = "b-branch", .choice = "Oui"};
  step.format = TextFormat{.level = 1, .align = "left", .list = "ordered", .start = 3};
  step.layout = BlockLayout{.top_pt = 72, .left_pt = 56.5, .width_pt = 482, .space_before_pt = 0, .line_height_pt = 14};
  s.blocks.push_back(step);

  Block measure = block("b-measure", Kind::kMeasurement, "Mesurer la tension");
  measure.measurement = approved_criterion();
  s.blocks.push_back(measure);

  Block figure = block("b-figure", Kind::kAnnotatedFigure, "Schéma de principe");
  figure.image = png_asset(picture);
  figure.annotations = {Annotation{.id = "a1", .x = 0.5, .y = 1, .text = "Bobine"}};
  figure.source = Provenance{.page = 3, .text = "Figure 2", .bounds = std::array<double, 4>{0, 0, 1, 1}};
  s.blocks.push_back(figure);

  Block table = block("b-table", Kind::kStructuredTable, "");
  table.rows = {{"Repère", "", ""}, {"Tension", "12 V", "OK"}};
  // The merge covers all three columns of row 0, whose two covered cells stay as empty strings so
  // both rows keep three cells.
  table.spans = {CellSpan{.row = 0, .column = 0, .rows = 1, .columns = 3}};
  // Row 1, column 1 counts from zero: the runs "12 " and "V" join to the plain cell's "12 V".
  table.table_rich = {TableRich{.align = "center", .background = "#FFee00", .row = 1, .column = 1,
                                .rich = {{run("12 "), run("V")}}}};
  table.row_heights = {20, 20};
  table.column_widths = {100, 80.5, 100};
  s.blocks.push_back(table);

  Block rich = block("b-rich", Kind::kRichText, "Consignes\ngénérales");
  // One inner list per line of the plain text: "géné" and "rales" join to "générales", after the
  // newline.
  rich.rich = RichText{{run("Consignes")}, {run("géné"), run("rales")}};
  s.blocks.push_back(rich);

  d.sections.push_back(std::move(s));
  return d;
}

}  // namespace procedure_docs
