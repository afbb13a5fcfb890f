/*
 * Pins the validator's verdicts on procedure documents, including which message wins when several
 * rules could apply. Most tests start from a sample document that passes, break one thing in it
 * and compare the returned message. Tables of cases drive this, with a fresh document for each
 * case so that no change leaks into the next. Other tests try limits on both sides of their edge,
 * compare editorial mode with the default mode, and pad a document to the exact size limit. The
 * sample must stay valid, as the expected messages rely on nothing else being wrong with it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>

#include "reference_protocol/procedure/validation.hpp"
#include "support/procedure_documents.hpp"

namespace unit_reference_protocol_procedure_validation {
namespace {

using namespace qv::reference_protocol::procedure;
using procedure_docs::block;
using procedure_docs::png_asset;
using procedure_docs::png_bytes;
using procedure_docs::run;
using procedure_docs::valid_document;

// Returns a reference into the document, so changes made through it reach the document itself. It
// goes stale once that section's block vector reallocates. An unknown id throws, so a renamed
// sample block shows up as an error instead of a silently skipped change.
Block& find(Document& d, std::string_view id) {
  for (auto& s : d.sections)
    for (auto& b : s.blocks)
      if (b.id == id) return b;
  throw std::logic_error("no block " + std::string(id));
}

// The validator's result is empty for an accepted document and otherwise holds one message.
// Turning both into a string lets the tables compare acceptance and refusal the same way.
std::string verdict(const Document& d) {
  auto r = validate_procedure_document(d);
  return r ? std::string(*r) : "ok";
}

// One row of a table: a change applied to the valid sample, and the message expected afterwards.
// The name is printed on failure, because the cases share one assertion line.
struct Case {
  const char* name;
  std::function<void(Document&)> change;
  const char* message;
};

// Builds the sample anew for each case. The check is non-fatal, so the remaining cases still run
// after a mismatch.
void run_cases(std::initializer_list<Case> cases) {
  for (const auto& c : cases) {
    Document d = valid_document();
    c.change(d);
    EXPECT_EQ(verdict(d), c.message) << c.name;
  }
}

// The sample leaves the mode unset or at its default first, then switches to editorial. It must
// pass both ways, or the tables below would report faults they did not introduce.
TEST(ProcedureValidation, TheSampleDocumentPassesInBothModes) {
  Document d = valid_document();
  EXPECT_EQ(verdict(d), "ok");
  d.publication_mode = "editorial";
  EXPECT_EQ(verdict(d), "ok");
  EXPECT_TRUE(needs_source_figures(d) == false);
}

// Each expected text is the first message the validator gives, so moving a check ahead of another
// can change a result here even though the same documents are still refused.
TEST(ProcedureValidation, DocumentRulesInTheirOrder) {
  // Comparisons with NaN are false, so a range test written as "below minimum or above maximum"
  // would let it through. The NaN cases near the end of this table require checks that accept just
  // values proven to be in range.
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  run_cases({
      {"mode with a capital", [](Document& d) { d.publication_mode = "Editorial"; }, "Mode documentaire inconnu"},
      {"format level", [](Document& d) { find(d, "b-step").format->level = 4; }, "Mise en forme invalide"},
      {"format start 0", [](Document& d) { find(d, "b-step").format->start = 0; }, "Mise en forme invalide"},
      {"format before schema (step 2 before the header)",
       [](Document& d) {
         // Two rules are broken at once. Schema 2 alone gives the schema message in a later case,
         // so getting the format message here proves that formats are checked before the document
         // header.
         d.schema_version = 2;
         find(d, "b-rich").format = TextFormat{.level = 0, .align = "Left", .list = "none"};
       },
       "Mise en forme invalide"},
      {"condition in the first block",
       [](Document& d) { find(d, "b-branch").condition = Condition{.block_id = "b-step", .choice = "Oui"}; },
       "Condition sans branche antérieure"},
      {"condition naming a later branch",
       [](Document& d) { find(d, "b-step").condition = Condition{.block_id = "b-rich", .choice = "Oui"}; },
       "Condition sans branche antérieure"},
      {"condition naming a check",
       [](Document& d) {
         // The measurement block comes earlier but offers no choice "Oui". The answer is therefore
         // the unknown choice message, not the missing earlier branch one: position is judged
         // first, then the choice.
         find(d, "b-rich").condition = Condition{.block_id = "b-measure", .choice = "Oui"};
       },
       "Choix conditionnel inconnu"},
      {"unknown choice", [](Document& d) { find(d, "b-step").condition->choice = "oui"; },
       "Choix conditionnel inconnu"},
      {"schema 2", [](Document& d) { d.schema_version = 2; }, "Version de schéma non prise en charge"},
      {"procedure id", [](Document& d) { d.procedure_id = "proc 1"; }, "Identité documentaire incomplète"},
      {"blank version", [](Document& d) { d.version = " \u00a0"; }, "Identité documentaire incomplète"},
      {"title 501 bytes", [](Document& d) { d.title = std::string(501, 't'); }, "Document trop volumineux"},
      {"reference 101 bytes", [](Document& d) { d.reference = std::string(101, 'r'); }, "Document trop volumineux"},
      {"distribution", [](Document& d) { d.distribution = "Global"; }, "Périmètre de diffusion non pris en charge"},
      {"upper-case source digest", [](Document& d) { d.source->sha256 = std::string(64, 'A'); }, "Source invalide"},
      {"source pages 0", [](Document& d) { d.source->pages = 0; }, "Source invalide"},
      {"source pages 2001", [](Document& d) { d.source->pages = 2001; }, "Source invalide"},
      {"effective date", [](Document& d) { d.effective_at = "2024-03-01"; }, "Date d'effet invalide"},
      {"section id", [](Document& d) { d.sections[0].id = ""; }, "Identifiant de section absent ou dupliqué"},
      {"section reusing a block id",
       [](Document& d) {
         // Sections and blocks share one set of ids. This new section follows the one holding
         // b-rich, so its id is already taken when it is reached.
         Section s;
         s.id = "b-rich";
         d.sections.push_back(s);
       },
       "Identifiant de section absent ou dupliqué"},
      {"top -1", [](Document& d) { find(d, "b-step").layout->top_pt = -1; }, "Position de bloc invalide"},
      {"width 0", [](Document& d) { find(d, "b-step").layout->width_pt = 0; }, "Disposition de bloc invalide"},
      {"left 2400.0001", [](Document& d) { find(d, "b-step").layout->left_pt = 2400.0001; },
       "Disposition de bloc invalide"},
      {"row height 0", [](Document& d) { find(d, "b-table").row_heights[1] = 0; }, "Hauteur de ligne invalide"},
      {"501 row heights", [](Document& d) { find(d, "b-table").row_heights.assign(501, 10); },
       "Hauteur de ligne invalide"},
      {"101 column widths", [](Document& d) { find(d, "b-table").column_widths.assign(101, 10); },
       "Largeur de colonne invalide"},
      {"10,001 rich cells", [](Document& d) { find(d, "b-table").table_rich.resize(10'001); },
       "Tableau riche trop volumineux"},
      {"1,001 paragraphs", [](Document& d) { find(d, "b-rich").rich->resize(1001); }, "Texte riche trop volumineux"},
      {"rich text not spelling the text", [](Document& d) { find(d, "b-rich").text = "Consignes générales"; },
       "Texte riche et texte de recherche incohérents"},
      {"block id of a section", [](Document& d) { find(d, "b-rich").id = "s1"; }, "Bloc invalide ou dupliqué"},
      {"block id repeated", [](Document& d) { find(d, "b-rich").id = "b-table"; }, "Bloc invalide ou dupliqué"},
      {"text over 100,000 bytes", [](Document& d) { find(d, "b-step").text = std::string(100'001, 'x'); },
       "Bloc invalide ou dupliqué"},
      {"zone x0 = x1", [](Document& d) { find(d, "b-figure").source->bounds = {0.5, 0.2, 0.5, 0.4}; },
       "Zone source invalide"},
      {"page beyond the source", [](Document& d) { find(d, "b-figure").source->page = 13; }, "Page source invalide"},
      {"page without a source", [](Document& d) { d.source.reset(); }, "Page source invalide"},
      {"501 rows", [](Document& d) { find(d, "b-step").rows.assign(501, {}); }, "Tableau trop volumineux"},
      {"cell of 10,001 bytes", [](Document& d) { find(d, "b-table").rows[1][2] = std::string(10'001, 'c'); },
       "Tableau trop volumineux"},
      {"50,001 spans", [](Document& d) { find(d, "b-table").spans.resize(50'001); }, "Trop de fusions de cellules"},
      {"ambigu block", [](Document& d) { find(d, "b-rich").review = Review::kAmbigu; },
       "Bloc non vérifié ou ambigu : publication interdite"},
      {"issue", [](Document& d) { find(d, "b-rich").issue = "à confirmer"; },
       "Bloc non vérifié ou ambigu : publication interdite"},
      {"bad annotation", [](Document& d) { find(d, "b-figure").annotations[0].x = 1.01; },
       "Annotations de figure invalides"},
      {"repeated choice", [](Document& d) { find(d, "b-branch").choices = {"Oui", "Oui"}; },
       "Choix de branche invalides"},
      {"branch of one choice",
       [](Document& d) {
         // One choice is well formed, so the refusal comes from the publication rule asking for
         // two and not from the choice checks. Keeping "Oui" also keeps the condition on b-step
         // resolvable.
         find(d, "b-branch").choices = {"Oui"};
       },
       "Une branche exige au moins deux choix explicites validés"},
      {"measurement without criterion", [](Document& d) { find(d, "b-measure").measurement.reset(); },
       "Définition de mesure absente"},
      {"figure without picture nor source",
       [](Document& d) {
         // The text is left in place, so the block still has a body. What is missing is a picture
         // or a source to verify it against.
         auto& f = find(d, "b-figure");
         f.image.reset();
         f.source.reset();
       },
       "Figure sans ressource source vérifiable"},
      {"check without body", [](Document& d) { find(d, "b-step").text = " "; }, "Bloc vide : contenu requis"},
      {"figure without body nor zone",
       [](Document& d) {
         // The reverse of the previous case: the source remains, but without a zone it does not
         // count as a body, and neither text nor picture is left.
         auto& f = find(d, "b-figure");
         f.text = "";
         f.image.reset();
         f.source->bounds.reset();
       },
       "Bloc vide : contenu requis"},
      {"calculation", [](Document& d) { find(d, "b-step").kind = Kind::kCalculation; },
       "Règle de calcul métier non homologuée"},
      {"not verified rights", [](Document& d) { d.rights_verified = false; },
       "Contenu, droits, propriétaire, diffusion et date d'effet requis"},
      {"local_test", [](Document& d) { d.distribution = "local_test"; },
       "Contenu, droits, propriétaire, diffusion et date d'effet requis"},
      {"no effective date", [](Document& d) { d.effective_at.reset(); },
       "Contenu, droits, propriétaire, diffusion et date d'effet requis"},
      {"blank owner", [](Document& d) { d.owner = "\t"; },
       "Contenu, droits, propriétaire, diffusion et date d'effet requis"},
      {"no block", [](Document& d) { d.sections[0].blocks.clear(); },
       "Contenu, droits, propriétaire, diffusion et date d'effet requis"},
      {"only empty rich text",
       [](Document& d) {
         // A blank rich text block is acceptable by itself, as ContentRulesByKind shows. A
         // document made of nothing else still has no content, so the refusal comes from the final
         // document-wide check.
         Block r = block("only", Kind::kRichText, " ");
         d.sections[0].blocks = {r};
       },
       "Contenu, droits, propriétaire, diffusion et date d'effet requis"},
      // Every float of an accepted document is finite: its compact text must read back once stored.
      {"NaN top", [kNaN](Document& d) { find(d, "b-step").layout->top_pt = kNaN; }, "Position de bloc invalide"},
      {"infinite line height",
       [](Document& d) { find(d, "b-step").layout->line_height_pt = std::numeric_limits<double>::infinity(); },
       "Disposition de bloc invalide"},
      {"NaN row height", [kNaN](Document& d) { find(d, "b-table").row_heights[0] = kNaN; },
       "Hauteur de ligne invalide"},
      {"NaN column width", [kNaN](Document& d) { find(d, "b-table").column_widths[0] = kNaN; },
       "Largeur de colonne invalide"},
      {"NaN font size", [kNaN](Document& d) { (*find(d, "b-rich").rich)[0][0].font_size = kNaN; },
       "Style de texte invalide"},
      {"NaN font size in a cell", [kNaN](Document& d) { find(d, "b-table").table_rich[0].rich[0][0].font_size = kNaN; },
       "Style de texte invalide"},
      {"NaN zone", [kNaN](Document& d) { (*find(d, "b-figure").source->bounds)[3] = kNaN; }, "Zone source invalide"},
      {"NaN image position",
       [kNaN](Document& d) { find(d, "b-figure").image->page_position = std::array<double, 2>{kNaN, 0}; },
       "Position image invalide"},
      {"NaN image width", [kNaN](Document& d) { find(d, "b-figure").image->width_pt = kNaN; },
       "Dimensions image invalides"},
      {"NaN annotation", [kNaN](Document& d) { find(d, "b-figure").annotations[0].y = kNaN; },
       "Annotations de figure invalides"},
  });
}

// Each change must pass in editorial mode and be refused once the mode is cleared. Testing the
// same document both ways shows that the mode alone makes the difference.
TEST(ProcedureValidation, EditorialModeRelaxesFiveRules) {
  const std::function<void(Document&)> relaxed[] = {
      [](Document& d) { find(d, "b-rich").review = Review::kAmbigu; },
      [](Document& d) { find(d, "b-branch").choices = {"Oui"}; },
      [](Document& d) { find(d, "b-measure").measurement.reset(); },
      [](Document& d) { find(d, "b-step").kind = Kind::kCalculation; },
      [](Document& d) { find(d, "b-measure").measurement->approved = false; },
  };
  for (std::size_t i = 0; i < std::size(relaxed); ++i) {
    Document d = valid_document();
    d.publication_mode = "editorial";
    relaxed[i](d);
    EXPECT_EQ(verdict(d), "ok") << i;
    // Clearing the optional returns to the default, strict mode. The changed block is kept, so
    // only the mode differs between the two verdicts.
    d.publication_mode.reset();
    EXPECT_NE(verdict(d), "ok") << i;
  }
}

// Covers the parts inside blocks: rich cells, merges, text runs, images, annotations, choices and
// measurement criteria. The change is made deep in the sample, yet the message must surface from
// validating the whole document.
TEST(ProcedureValidation, PartRules) {
  run_cases({
      {"second rich cell at the same place",
       [](Document& d) {
         auto& t = find(d, "b-table");
         t.table_rich.push_back(t.table_rich[0]);
         t.table_rich.back().align = "middle";  // would fail later: the repeat is found first
       },
       "Cellule riche dupliquée"},
      {"rich cell at column 3 of three", [](Document& d) { find(d, "b-table").table_rich[0].column = 3; },
       "Cellule riche hors tableau"},
      {"cell alignment", [](Document& d) { find(d, "b-table").table_rich[0].align = ""; },
       "Alignement de cellule invalide"},
      {"cell colour without #", [](Document& d) { find(d, "b-table").table_rich[0].background = "FFEE001"; },
       "Couleur de cellule invalide"},
      {"cell colour of six bytes", [](Document& d) { find(d, "b-table").table_rich[0].background = "#FFEE0"; },
       "Couleur de cellule invalide"},
      {"cell link", [](Document& d) { find(d, "b-table").table_rich[0].rich[0][0].href = "ftp://x"; },
       "Lien invalide"},
      {"cell image placed",
       [](Document& d) {
         // Position (0, 0) is within the range a figure's picture may use, so it is the mere
         // presence of a page position that a cell's picture may not have.
         auto& cell = find(d, "b-table").table_rich[0];
         cell.image = png_asset(png_bytes());
         cell.image->page_position = std::array<double, 2>{0, 0};
       },
       "Une image de cellule ne peut être positionnée sur la page"},
      {"cell image digest",
       [](Document& d) {
         // Swapping the first digit for another valid one keeps the digest well formed. The
         // refusal therefore comes from comparing it with the image bytes, not from its length or
         // alphabet.
         auto& cell = find(d, "b-table").table_rich[0];
         cell.image = png_asset(png_bytes());
         cell.image->sha256[0] = cell.image->sha256[0] == '0' ? '1' : '0';
       },
       "Type ou empreinte de l'image invalide"},
      {"cell rich text", [](Document& d) { find(d, "b-table").table_rich[0].rich[0].pop_back(); },
       "Texte riche de cellule incohérent"},
      {"merge extent overflow",
       [](Document& d) {
         // Row 1 plus the largest 64-bit value wraps round to 0, which would look like an end
         // inside the table. Overflow has to be caught before the end is compared with the row
         // count, and it has its own message.
         auto& span = find(d, "b-table").spans[0];
         span.row = 1;
         span.rows = std::numeric_limits<std::uint64_t>::max();
       },
       "Fusion invalide"},
      {"merge of 0 rows", [](Document& d) { find(d, "b-table").spans[0].rows = 0; }, "Fusion hors tableau"},
      {"merge below the last row", [](Document& d) { find(d, "b-table").spans[0].rows = 3; }, "Fusion hors tableau"},
      {"merge over a short row",
       [](Document& d) {
         // Row 1 drops from three cells to two while row 0 keeps three. The merge covers column 2
         // of both rows, so it fits the table's width but cell (1, 2) does not exist. The message
         // differs from the plain out-of-table one because this is found cell by cell.
         auto& t = find(d, "b-table");
         t.rows[1].pop_back();
         t.spans[0] = CellSpan{.row = 0, .column = 2, .rows = 2, .columns = 1};
       },
       "Fusions superposées ou hors tableau"},
      {"two merges with one anchor",
       [](Document& d) {
         // A merge copied onto itself claims the same cells twice, which is reported with the
         // overlap message.
         auto& t = find(d, "b-table");
         t.spans.push_back(t.spans[0]);
       },
       "Fusions superposées ou hors tableau"},
      {"merge hiding a space",
       [](Document& d) {
         // Cell (0, 2) lies under the sample's merge without being its anchor. A single space
         // counts as content here, unlike in the text, owner and unit checks, where blanks count
         // as empty.
         auto& t = find(d, "b-table");
         t.rows[0][2] = " ";
       },
       "Une fusion ne peut masquer du contenu"},
      {"paragraph of 2,001 runs", [](Document& d) { (*find(d, "b-rich").rich)[0].resize(2001); },
       "Texte riche trop volumineux"},
      {"link with a tab", [](Document& d) { (*find(d, "b-rich").rich)[0][0].href = "https://a\tb"; },
       "Lien invalide"},
      {"font family in lower case", [](Document& d) { (*find(d, "b-rich").rich)[0][0].font_family = "arial"; },
       "Style de texte invalide"},
      {"image position", [](Document& d) { find(d, "b-figure").image->page_position = std::array<double, 2>{0, 2401}; },
       "Position image invalide"},
      {"image height", [](Document& d) { find(d, "b-figure").image->height_pt = 0.5; }, "Dimensions image invalides"},
      {"image name of 501 bytes", [](Document& d) { find(d, "b-figure").image->name = std::string(501, 'n'); },
       "Image trop volumineuse"},
      {"image provenance of 2,001 bytes",
       [](Document& d) { find(d, "b-figure").image->provenance = std::string(2001, 'p'); }, "Image trop volumineuse"},
      {"image not canonical base64", [](Document& d) { find(d, "b-figure").image->data += "="; },
       "Image base64 invalide"},
      {"detached image (no bytes)", [](Document& d) { find(d, "b-figure").image->data.clear(); },
       "Type ou empreinte de l'image invalide"},
      {"png declared, jpeg given",
       [](Document& d) {
         // The bytes open with FF D8 FF, the JPEG signature, while the declared type says PNG, so
         // the type must be checked against the content. The space after \xE0 also ends that hex
         // escape.
         auto jpeg = png_asset("\xFF\xD8\xFF\xE0 jpeg bytes");
         jpeg.mime = "image/png";
         find(d, "b-figure").image = jpeg;
       },
       "Type ou empreinte de l'image invalide"},
      {"upper-case digest",
       [](Document& d) {
         // The digest keeps its value and changes only in letter case, so lower case is required.
         // The cast to unsigned char is needed because toupper is undefined for negative char
         // values.
         auto& sha = find(d, "b-figure").image->sha256;
         for (auto& c : sha) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
       },
       "Type ou empreinte de l'image invalide"},
      {"blank image provenance", [](Document& d) { find(d, "b-figure").image->provenance = "  "; },
       "Provenance de l'image requise"},
      {"51 annotations",
       [](Document& d) {
         // Fifty are added to the one the sample already has, making 51. Their ids are distinct so
         // that the count is what is wrong, not a repeated id.
         auto& a = find(d, "b-figure").annotations;
         for (int i = 0; i < 50; ++i) a.push_back(Annotation{.id = "n" + std::to_string(i), .x = 0, .y = 0, .text = ""});
       },
       "Annotations de figure invalides"},
      {"two annotations with one id",
       [](Document& d) {
         auto& a = find(d, "b-figure").annotations;
         a.push_back(a[0]);
       },
       "Annotations de figure invalides"},
      {"31 choices", [](Document& d) {
         // The sample branch has two choices, so 29 more make 31. Appending leaves the original
         // choices intact, and conditions that name them still resolve.
         auto& c = find(d, "b-branch").choices;
         for (int i = 0; i < 29; ++i) c.push_back("c" + std::to_string(i));
       },
       "Choix de branche invalides"},
      {"choice of spaces", [](Document& d) { find(d, "b-branch").choices[1] = "   "; }, "Choix de branche invalides"},
      {"choice of 501 bytes", [](Document& d) { find(d, "b-branch").choices[1] = std::string(501, 'c'); },
       "Choix de branche invalides"},
      // The criterion's messages, through the block.
      {"criterion unit", [](Document& d) { find(d, "b-measure").measurement->unit = " "; },
       "Unité ou précision invalide"},
      {"criterion precision 10", [](Document& d) { find(d, "b-measure").measurement->precision = 10; },
       "Unité ou précision invalide"},
      {"criterion bound of 31 bytes",
       [](Document& d) { find(d, "b-measure").measurement->lower = std::string(31, '1'); },
       "Précision ou taille excessive"},
      {"criterion bound", [](Document& d) { find(d, "b-measure").measurement->upper = "1e3"; },
       "Nombre décimal invalide"},
      {"criterion bound too precise", [](Document& d) { find(d, "b-measure").measurement->upper = "12.50"; },
       "Précision excessive : aucun arrondi automatique"},
      {"criterion bound too large",
       [](Document& d) {
         // Thirty digits is the longest bound that escapes the size message, which 31 bytes
         // triggers, and 9 is the highest precision before 10 is refused. With both earlier checks
         // passed, the magnitude check is reached.
         auto& m = *find(d, "b-measure").measurement;
         m.precision = 9;
         m.upper = std::string(30, '9');
       },
       "Nombre trop grand"},
      {"bounds crossed", [](Document& d) { find(d, "b-measure").measurement->upper = "10"; },
       "Bornes contradictoires"},
      {"criterion not approved", [](Document& d) { find(d, "b-measure").measurement->rule_version = ""; },
       "Critère technique non approuvé"},
  });
}

// Each limit is tried at its last accepted value and just past it. The first half guards against a
// rule that is too strict, the second against one that is too loose.
TEST(ProcedureValidation, LimitsAtAndPastTheirEdge) {
  struct Limit {
    const char* name;
    std::function<void(Document&, bool past)> set;
    const char* message;
  } limits[] = {
      {"title 500 bytes", [](Document& d, bool past) { d.title = std::string(past ? 501 : 500, 't'); },
       "Document trop volumineux"},
      {"reference 100 bytes", [](Document& d, bool past) { d.reference = std::string(past ? 101 : 100, 'r'); },
       "Document trop volumineux"},
      {"source of 2,000 pages", [](Document& d, bool past) { d.source->pages = past ? 2001 : 2000; }, "Source invalide"},
      {"2,000 sections",
       [](Document& d, bool past) {
         // Counting starts at 1 because the sample already has one section: 1,999 additions give
         // 2,000, and 2,000 give 2,001. The added sections have no blocks, which is accepted.
         for (int i = 1; i < (past ? 2001 : 2000); ++i) {
           Section s;
           s.id = "s-extra-" + std::to_string(i);
           d.sections.push_back(std::move(s));
         }
       },
       "Document trop volumineux"},
      {"30,000 blocks",
       [](Document& d, bool past) {
         // The loop starts from the blocks already present, so the total is exactly the target
         // however many the sample has. Numbering them by index keeps the ids unique, which
         // matters because a repeated id gives the same message as too many blocks.
         auto& blocks = d.sections[0].blocks;
         const std::size_t target = past ? 30'001 : 30'000;
         for (std::size_t i = blocks.size(); i < target; ++i)
           blocks.push_back(block("x" + std::to_string(i), Kind::kCheck, "Vérifier"));
       },
       "Bloc invalide ou dupliqué"},
      {"top and left at 0 and 2400 (-0 counts as 0)",
       [](Document& d, bool past) {
         // Negative zero compares equal to zero, so it satisfies a minimum of 0. Testing the sign
         // bit instead would wrongly refuse it.
         auto& l = *find(d, "b-step").layout;
         l.top_pt = -0.0;
         l.left_pt = past ? 2400.0001 : 2400;
       },
       "Disposition de bloc invalide"},
      {"2,000,000 base64 characters",
       [](Document& d, bool past) {
         // Base64 turns 3 bytes into 4 characters, so 1,500,000 bytes give exactly 2,000,000 with
         // no padding. Adding "AAAA" therefore keeps the encoding well formed and makes just the
         // size wrong. A failed ASSERT here leaves this lambda, not the whole test.
         auto image = png_asset(png_bytes(1'500'000));
         ASSERT_EQ(image.data.size(), 2'000'000u);
         if (past) image.data += "AAAA";
         find(d, "b-figure").image = image;
       },
       "Image trop volumineuse"},
      {"merge from column 97 of 3 columns",
       [](Document& d, bool past) {
         // Only row 0 grows to 100 cells, and the merge spans that single row, so the shorter rows
         // do not matter. Columns 97 to 99 end exactly at 100; starting at 98 would need 101.
         auto& t = find(d, "b-table");
         t.rows[0].resize(100);
         t.spans[0] = CellSpan{.row = 0, .column = past ? 98u : 97u, .rows = 1, .columns = 3};
       },
       "Fusion hors tableau"},
      {"font size 5 and 72",
       [](Document& d, bool past) {
         auto& r = (*find(d, "b-rich").rich)[0][0];
         r.font_size = past ? 72.5 : 72;
       },
       "Style de texte invalide"},
      {"link of 2,000 bytes",
       [](Document& d, bool past) {
         (*find(d, "b-rich").rich)[0][0].href = "http://" + std::string(past ? 1994 : 1993, 'l');
       },
       "Lien invalide"},
      {"annotation at (1, 1)",
       [](Document& d, bool past) { find(d, "b-figure").annotations[0] = {.id = "a", .x = past ? 1.01 : 1, .y = 1}; },
       "Annotations de figure invalides"},
  };
  // Both halves start from a new sample, so the past value is never applied on top of the edge
  // value.
  for (const auto& l : limits) {
    Document at = valid_document();
    l.set(at, false);
    EXPECT_EQ(verdict(at), "ok") << l.name;
    Document past = valid_document();
    l.set(past, true);
    EXPECT_EQ(verdict(past), l.message) << l.name << " (past)";
  }
}

// The compact text of the document is measured: exactly 32 MiB is accepted, one byte more is refused.
TEST(ProcedureValidation, CanonicalSizeAtThirtyTwoMebibytes) {
  // 32 × 1,024 × 1,024 bytes.
  constexpr std::size_t kLimit = 33'554'432;
  Document d = valid_document();
  auto& blocks = d.sections[0].blocks;
  // Size of the sample before padding, used as the starting point for the sums below.
  const std::size_t empty = procedure_document_to_json(d).size();
  // The number is padded to four digits so that ids have equal length and each block adds the same
  // number of bytes. The text is 100,000 bytes long, the most a block may hold.
  auto pad = [](int i) {
    char id[16];
    std::snprintf(id, sizeof id, "pad%04d", i);
    return block(id, Kind::kRichText, std::string(100'000, 'x'));
  };
  blocks.push_back(pad(0));
  // Measured rather than computed, so it includes the separating comma and whatever keys the
  // writer adds around the text.
  const std::size_t step = procedure_document_to_json(d).size() - empty;
  // Block 0 is already in, so i + 1 is the total once block i is added. The loop stops before a
  // whole block would push the size over the limit.
  for (int i = 1; empty + (i + 1) * step <= kLimit; ++i) blocks.push_back(pad(i));
  // An empty block takes up the remainder. Its own keys cost bytes too, so adding it can already
  // overshoot, which is why two cases follow.
  blocks.push_back(block("last", Kind::kRichText, ""));
  const std::size_t base = procedure_document_to_json(d).size();
  // Each z adds one byte to the JSON text, so the gap converts directly to a length. With a base
  // of 33,500,000, for example, 54,432 letters are added.
  if (base <= kLimit) {
    blocks.back().text.assign(kLimit - base, 'z');
  } else {
    // The overshoot is cut from the last full padding block instead. A base of 33,554,500 would
    // remove 68 of its letters. The reference is taken after the last push_back, which could have
    // moved the blocks.
    auto& previous = blocks[blocks.size() - 2].text;
    previous.resize(previous.size() - (base - kLimit));
  }
  // Stops the test if the padding missed its target, since the two verdicts below mean something
  // only at the exact limit.
  ASSERT_EQ(procedure_document_to_json(d).size(), kLimit);
  EXPECT_EQ(verdict(d), "ok");
  // One more letter makes the text 33,554,433 bytes, the smallest size to be refused.
  blocks.back().text.push_back('z');
  EXPECT_EQ(verdict(d), "Document natif trop volumineux");
}

// Shows which combinations of text, rows, picture and source count as content for each kind. Cases
// build a whole block and append it to the sample, instead of changing a block that is already
// there.
TEST(ProcedureValidation, ContentRulesByKind) {
  struct Case {
    const char* name;
    std::function<Block()> make;
    const char* message;
  } cases[] = {
      {"rich_text with blank text and no rows", [] { return block("x", Kind::kRichText, " "); }, "ok"},
      {"check with blank text and no rows", [] { return block("x", Kind::kCheck, ""); }, "Bloc vide : contenu requis"},
      {"check with a row of blank cells",
       [] {
         // One row is enough to give a check a body, even though its single cell is blank. Rows
         // are counted and their text is not examined.
         auto b = block("x", Kind::kCheck, "");
         b.rows = {{" "}};
         return b;
       },
       "ok"},
      {"diagram with only a source zone",
       [] {
         // The zone serves twice: it stands in for the missing body and it is the source that the
         // figure can be verified against.
         auto b = block("x", Kind::kDiagram, "");
         b.source = Provenance{.page = 1, .text = "", .bounds = std::array<double, 4>{0, 0, 0.5, 0.5}};
         return b;
       },
       "ok"},
      {"diagram with text and a source without zone",
       [] {
         // Text provides the body, so a page without a zone is enough as the source.
         auto b = block("x", Kind::kDiagram, "Figure");
         b.source = Provenance{.page = 1, .text = ""};
         return b;
       },
       "ok"},
      {"diagram with text and no source", [] { return block("x", Kind::kDiagram, "Figure"); },
       "Figure sans ressource source vérifiable"},
      {"image with no text and a source without zone",
       [] {
         // The same source as in the diagram case above, but with no text. A page alone proves
         // origin without providing a body, so the empty block message is expected.
         auto b = block("x", Kind::kImage, "");
         b.source = Provenance{.page = 1, .text = ""};
         return b;
       },
       "Bloc vide : contenu requis"},
  };
  for (const auto& c : cases) {
    Document d = valid_document();
    d.sections[0].blocks.push_back(c.make());
    EXPECT_EQ(verdict(d), c.message) << c.name;
  }
}

// The answer is true when a figure lacks its picture and the document has a source to draw it
// from. Removing the picture turns it on, and removing the source turns it off again although the
// figure is still without one.
TEST(ProcedureValidation, NeedsSourceFigures) {
  Document d = valid_document();
  EXPECT_FALSE(needs_source_figures(d));
  find(d, "b-figure").image.reset();
  EXPECT_TRUE(needs_source_figures(d));
  d.source.reset();
  EXPECT_FALSE(needs_source_figures(d)) << "no source: never drawn from it";
}

}  // namespace

}  // namespace unit_reference_protocol_procedure_validation
