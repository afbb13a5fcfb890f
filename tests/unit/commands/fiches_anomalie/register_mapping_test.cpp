/*
 * Checks the conversion between sheets and register rows in both directions. Most tests fill a
 * blank row through RowBuilder, whose header comes from the export itself, and read it with the
 * import's function, so the two sides must agree on the column names. The others look at exported
 * rows directly, by column index, or send a sheet out and back and compare it whole. The actor,
 * order number and time are passed in as fixed values, which lets the tests compare them exactly.
 */
#include "commands/fiches_anomalie/register_mapping.hpp"

#include <gtest/gtest.h>

namespace qv::commands::fiches_anomalie {
namespace unit_commands_fiches_anomalie_register_mapping {

namespace {

namespace fa = protocol::fiche_anomalie;

constexpr std::string_view kNow = "2026-12-17T10:00:00+00:00";

// A row of the export's own columns, read back through the import's header map.
struct RowBuilder {
  RegisterHeaderMap map;
  std::vector<std::string> row;
  // An export of no sheets still returns its header row at index 0, which is all the map needs.
  // The row starts with an empty cell for each column, so whatever a test does not set reads as
  // blank.
  RowBuilder() : map(build_register_header_map(fa_register_rows({}, {}, "entreprise")[0])), row(kRegisterColumnCount) {}
  RowBuilder& set(std::string_view key, std::string value) {
    // The key must be in its normalised form: at() throws for one the map lacks, so a misspelt key
    // fails the test instead of leaving a cell quietly blank.
    row[map.at(std::string(key))] = std::move(value);
    return *this;
  }
  std::optional<FicheAnomalie> sheet() const { return fa_from_register_row(row, map, "acteur", "CMD-1", kNow); }
};

TEST(RegisterMapping, EveryExportedHeaderNormalisesToItsOwnKey) {
  // The two leading spaces are deliberate. The export joins the name as given, which makes three
  // spaces in "Reprise   Acme", and the header must still normalise to its key.
  const auto header = fa_register_rows({}, {}, "  Acme")[0];
  ASSERT_EQ(header.size(), kRegisterColumnCount);
  // Compared index by index, so the export's column order and the key list have to change
  // together.
  for (std::size_t i = 0; i < header.size(); ++i) {
    EXPECT_EQ(normalise_register_header(header[i]), kRegisterColumnKeys[i]) << header[i];
  }
  EXPECT_EQ(header[9], "Reprise   Acme");
  EXPECT_EQ(header[23], "Cloture\nObservation");
  EXPECT_EQ(header[27], "Origine");
  EXPECT_EQ(header[28], "Propositions");
}

TEST(RegisterMapping, EachRowKeepsItsOrigin) {
  // Case, accents and outer spaces are ignored, and an empty or unknown origin becomes "VT".
  const std::pair<std::string, std::string> cases[] = {
      {"VT", "VT"}, {"Essais", "Essais"}, {"Contrôles", "Contrôles"}, {" CONTROLES ", "Contrôles"},
      {"essais", "Essais"}, {"", "VT"}, {"autre", "VT"}};
  for (const auto& [cell, origin] : cases) {
    const auto sheet = RowBuilder().set("n° fa", "4").set("origine", cell).sheet();
    ASSERT_TRUE(sheet) << cell;
    EXPECT_EQ(sheet->origin, origin) << cell;
  }
  // A register of an earlier version, without the column: the sheets are VT sheets, as they were.
  const std::vector<std::string> old_header = {"N° FA", "Statut"};
  const auto map = build_register_header_map(old_header);
  EXPECT_EQ(fa_from_register_row({"4", "Envoyée"}, map, "a", "", kNow)->origin, "VT");
}

TEST(RegisterMapping, StatusFollowsTheStepsTheRowFillsIn) {
  struct Case {
    const char* what;
    RowBuilder row;
    std::string status;
    bool closure;
  };
  // The label alone does not decide the status; the filled steps do. "Cloturée" without a closure
  // date drops to "envoyee" because a sender and a sending date are there, "Envoyée" without a
  // date drops to "a_envoyer", and "Envoyée" with an acknowledgement rises to "ar_moe". Only
  // "Annulée" wins over the steps.
  const Case cases[] = {
      {"closed, signed by the sender when no closure name",
       RowBuilder().set("n° fa", "3").set("statut", "Clôturée").set("adressee par", "Alice")
           .set("date de transmission a la moetx", "05/03/24").set("date de cloture", "2024-03-09"),
       "cloturee", true},
      {"closed without closure date falls back to the steps",
       RowBuilder().set("n° fa", "3").set("statut", "Cloturée").set("adressee par", "Alice")
           .set("date de transmission a la moetx", "5/3/2024"),
       "envoyee", false},
      {"sent without date", RowBuilder().set("n° fa", "3").set("statut", "Envoyée").set("adressee par", "Alice"),
       "a_envoyer", false},
      {"acknowledged", RowBuilder().set("n° fa", "3").set("statut", "Envoyée").set("ar moe nom", "Bob")
           .set("ar moe date", "45356"), "ar_moe", false},
      {"cancelled whatever else", RowBuilder().set("n° fa", "3").set("statut", "Annulée").set("ar moe nom", "Bob")
           .set("ar moe date", "45356"), "annulee", false},
  };
  for (const auto& c : cases) {
    const auto sheet = c.row.sheet();
    ASSERT_TRUE(sheet) << c.what;
    EXPECT_EQ(sheet->status, c.status) << c.what;
    EXPECT_EQ(sheet->closure.has_value(), c.closure) << c.what;
  }
  // The checks below pick cases by position (0 closed, 3 acknowledged, 4 cancelled), so a new case
  // belongs at the end of the table.
  const auto closed = cases[0].row.sheet();
  // No closure name was set, so the sender's name signs, with the closure date and not the sending
  // date.
  EXPECT_EQ(closed->closure->signature, (fa::Signature{"Alice", "", "2024-03-09", ""}));
  EXPECT_EQ(cases[4].row.sheet()->cancel_reason, "Annulée (reprise du suivi FA)");
  EXPECT_EQ(cases[3].row.sheet()->acknowledged->date, "2024-03-05");
}

TEST(RegisterMapping, FieldsDefaultsAndFlags) {
  // A row whose number cannot be read, zero included, gives no sheet at all.
  const auto none = RowBuilder().set("n° fa", "0").sheet();
  EXPECT_FALSE(none);

  // "oui" sets a flag but "X" does not. "N/A" counts as an answered study question, meaning no, so
  // it creates a decision. The subject is left blank to be drawn from the description's first
  // line.
  const auto sheet = RowBuilder().set("n° fa", "+0012").set("fa bloquante pour avancement des vt", "oui")
                         .set("reprise korvel", "X").set("description de l'anomalie", " Ligne 1\nsuite ")
                         .set("accord etude necessaire oui / non", "N/A").sheet();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->number, 12u);
  EXPECT_EQ(sheet->poste, "—");
  EXPECT_EQ(sheet->origin, "VT");
  EXPECT_EQ(sheet->order_number, "CMD-1");
  EXPECT_EQ(sheet->created_by, "acteur");
  EXPECT_EQ(sheet->created_at, kNow);
  EXPECT_EQ(sheet->subject, "Ligne 1");
  EXPECT_EQ(sheet->description, "Ligne 1\nsuite");
  EXPECT_TRUE(sheet->blocking);
  EXPECT_FALSE(sheet->reprise);
  ASSERT_TRUE(sheet->decision);
  // The flag is optional, so comparing with false also proves that it is set; a plain falsity
  // check would accept an absent answer.
  EXPECT_EQ(sheet->decision->study_required, false);

  // With no poste, the centre stands in for it before the dash does. "?" answers nothing, so no
  // decision is created.
  const auto centre_only = RowBuilder().set("n° fa", "1").set("centre", "C1").set("accord etude necessaire oui / non", "?").sheet();
  EXPECT_EQ(centre_only->poste, "C1");
  EXPECT_FALSE(centre_only->decision);
}

TEST(RegisterMapping, ExportedRowsReadBackAsTheSameSheet) {
  FicheAnomalie f;
  f.number = 7;
  f.status = "ar_moe";
  f.origin = "VT";
  f.poste = "Poste A";
  f.centre = "Centre B";
  f.installation = "Inst";
  f.installation_name = "Nom inst";
  f.reference_docs = "Doc";
  f.indice = "B";
  f.subject = "Sujet";
  f.description = "Description\nsur deux lignes";
  f.blocking = true;
  f.sent = fa::Signature{"Alice", "Chef", "2024-03-05", ""};
  f.acknowledged = fa::Signature{"Bob", "MOE", "2024-03-06", ""};
  f.decision = fa::Decision{true, "2024-03-07", "Carl", "Obs", "Accord"};
  f.proposals = "Remplacer le relais";
  f.origin = "Essais";
  // The first list holds numbered sheets and the second raised ones. Row 0 is the header, so the
  // first sheet is row 1.
  const auto rows = fa_register_rows({f}, {}, "Acme");
  EXPECT_EQ(rows[1][27], "Essais");
  EXPECT_EQ(rows[1][28], "Remplacer le relais");
  EXPECT_EQ(rows[1][1], "A/R MOE");
  // Dates leave day first and come back as ISO, so "2024-03-05" has to survive both conversions.
  EXPECT_EQ(rows[1][14], "05/03/2024");
  EXPECT_EQ(rows[1][18], "OUI");
  const auto map = build_register_header_map(rows[0]);
  auto back = fa_from_register_row(rows[1], map, "acteur", "", kNow);
  ASSERT_TRUE(back);
  // The creator and time come from the import's arguments and not from cells, so they are set here
  // before the whole sheets are compared.
  f.created_by = "acteur";
  f.created_at = std::string(kNow);
  EXPECT_EQ(*back, f);

  FicheAnomalie raised = f;
  raised.number = 0;
  raised.status = "bizarre";
  raised.decision = fa::Decision{};
  raised.sent.reset();
  // The raised sheet follows the numbered one, in row 2. Its number 0 is written as an empty cell,
  // its unknown status as "A envoyer", and its missing sender leaves column 12 empty.
  const auto two = fa_register_rows({f}, {raised}, "Acme");
  EXPECT_EQ(two[2][0], "");
  EXPECT_EQ(two[2][1], "A envoyer");
  EXPECT_EQ(two[2][12], "");
  EXPECT_EQ(two[2][18], "");  // a decision without study flag leaves S empty
}

}  // namespace
}  // namespace unit_commands_fiches_anomalie_register_mapping
}  // namespace qv::commands::fiches_anomalie
