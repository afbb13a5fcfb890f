/*
 * Pins down the text helpers that turn a register's header and row cells into keys, numbers,
 * status words, subjects and ISO dates. Most tests loop over a table of input and expected result
 * and stream the input into the failure message, so a broken entry names itself. Only the header
 * map and the cell lookup work together: the map gives the index at which a later row is read. The
 * tests share no state and can run in any order.
 */
#include "commands/fiches_anomalie/register_columns.hpp"

#include <gtest/gtest.h>

namespace qv::commands::fiches_anomalie {
namespace unit_commands_fiches_anomalie_register_columns {

namespace {

TEST(RegisterColumns, HeadersNormaliseToTheColumnKeys) {
  // Runs of white space, line feeds and no-break spaces included, become one space, and the ends
  // are trimmed. The three "Reprise" headers share one key, so the name that follows the word does
  // not change which column is found.
  const std::pair<std::string, std::string> cases[] = {
      {"N° FA", "n° fa"},
      {"Poste\nCentre", "poste centre"},
      {"Date de clôture ", "date de cloture"},
      {"Reprise KORVEL", "reprise korvel"},
      {"Reprise", "reprise korvel"},
      {"Reprise entreprise", "reprise korvel"},
      {"Adressée par ", "adressee par"},
      {"\nAccord étude nécessaire\nOui / Non", "accord etude necessaire oui / non"},
      {"  Décision\u00a0\tMOE ", "decision moe"},
      {"Über Œuvre", "über œuvre"},  // only the French accents are folded
      {"ÉTÉ", "ete"},
  };
  for (const auto& [header, key] : cases) EXPECT_EQ(normalise_register_header(header), key) << header;
}

TEST(RegisterColumns, HeaderMapKeepsTheLeftmostColumnAndCellsAreTrimmed) {
  // Five headers give three entries: "Titre" is no register column, and the second "n°  FA" folds
  // to the key already held by index 1.
  const std::vector<std::string> header = {"Titre", "N° FA", "Statut", "n°  FA", "Objet"};
  const auto map = build_register_header_map(header);
  EXPECT_EQ(map.size(), 3u);
  EXPECT_EQ(map.at("n° fa"), 1u);
  // The row stops at index 2 while "Objet" sits at index 4, so the lookup must check the row's
  // length before it reads.
  const std::vector<std::string> row = {"x", " 12 ", "Envoyée"};
  EXPECT_EQ(fa_register_cell(row, map, "n° fa"), "12");
  EXPECT_EQ(fa_register_cell(row, map, "objet"), "");   // no cell in the row
  EXPECT_EQ(fa_register_cell(row, map, "centre"), "");  // no such column
}

TEST(RegisterColumns, Numbers) {
  // Zero is refused like text, and 4294967296, one past the 32-bit maximum, gives no value instead
  // of wrapping round to 0.
  const std::pair<std::string, std::optional<std::uint32_t>> cases[] = {
      {"+12", 12},     {"0012", 12},        {"4294967295", 4294967295u}, {"0", std::nullopt},
      {"12.0", std::nullopt}, {"FA12", std::nullopt}, {"4294967296", std::nullopt}, {"-3", std::nullopt},
      {"+", std::nullopt},    {"", std::nullopt},     {"12a", std::nullopt}};
  for (const auto& [text, value] : cases) EXPECT_EQ(read_register_number(text), value) << text;
}

TEST(RegisterColumns, StatusWords) {
  // Unknown or empty labels fall back to "a_envoyer". "ARMOE" is one of them, since the space
  // before MOE counts while the slash does not.
  const std::pair<std::string, std::string> cases[] = {
      {"Envoyée", "envoyee"}, {"A/R MOE", "ar_moe"},     {"AR MOE", "ar_moe"},     {"ARMOE", "a_envoyer"},
      {"Cloturée", "cloturee"}, {"Clôturée", "cloturee"}, {"Annulée", "annulee"}, {"A envoyer", "a_envoyer"},
      {"", "a_envoyer"},      {"ENVOYÉE", "envoyee"}};
  for (const auto& [label, word] : cases) EXPECT_EQ(register_status_word(label), word) << label;
}

TEST(RegisterColumns, Subjects) {
  EXPECT_EQ(register_subject("Objet", "Description"), "Objet");
  EXPECT_EQ(register_subject("", "Ligne 1\r\nsuite"), "Ligne 1");
  EXPECT_EQ(register_subject("", "  \n"), "Anomalie (reprise du suivi FA)");
  const std::string long_line(200, 'e');
  EXPECT_EQ(register_subject("", long_line), std::string(140, 'e') + "…");
  std::string accented;
  // Each "é" takes two bytes in UTF-8, so this is 280 bytes but 140 characters: the limit must
  // count characters.
  for (int i = 0; i < 140; ++i) accented += "é";
  EXPECT_EQ(register_subject("", accented), accented);  // 140 characters stay whole
}

TEST(RegisterColumns, Dates) {
  // Two-digit years turn at 69: 69 is 1969 and 68 is 2068. Bare numbers are spreadsheet day
  // counts, taken from 20000 up to but not including 80000, with the fraction dropped: 45356.75
  // gives 2024-03-05.
  const std::pair<std::string, std::string> cases[] = {
      {"05/03/24", "2024-03-05"}, {"5/3/2024", "2024-03-05"}, {"2024-03-05", "2024-03-05"},
      {" 2024-3-5 ", "2024-03-05"}, {"1/1/69", "1969-01-01"}, {"31/12/68", "2068-12-31"},
      {"2024/03/05", ""},          {"19999", ""},            {"45356", "2024-03-05"},
      {"45356.75", "2024-03-05"},  {"20000", "1954-10-03"},  {"79999.9", "2119-01-10"},
      {"80000", ""},               {"31/02/2024", ""},       {"", ""},
      {"05/03/2024 10:00", ""},    {"abc", ""}};
  for (const auto& [text, date] : cases) EXPECT_EQ(parse_register_date(text), date) << text;
}

}  // namespace
}  // namespace unit_commands_fiches_anomalie_register_columns
}  // namespace qv::commands::fiches_anomalie
