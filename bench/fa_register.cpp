// The anomaly register: writing a 5,000-sheet "Suivi FA" workbook and reading it back, against writing the
// same rows as CSV and splitting them again, measured in the same iteration on the thread's CPU clock.

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "commands/fiches_anomalie/register_workbook.hpp"
#include "smoke.hpp"
#include "thread_clock.hpp"

namespace {

using qv::commands::fiches_anomalie::RegisterRows;

// Gives a header row followed by rows numbered from 1, so 5,000 sheets make 5,001 rows of 27
// cells.
RegisterRows register_of(int sheets) {
  RegisterRows rows;
  // The line break inside this cell checks that a reader does not take it for the end of a row.
  rows.emplace_back(27, "En-tête\nde colonne");
  for (int n = 1; n <= sheets; ++n) {
    std::vector<std::string> row(27);
    row[0] = std::to_string(n);
    row[1] = "A/R MOE";
    for (int c = 2; c < 27; ++c) row[c] = "Texte de la colonne " + std::to_string(c) + " pour la FA " + row[0];
    // Set after the filling loop, which would otherwise overwrite it; its angle brackets and
    // ampersand need escaping in XML.
    row[10] = "Description de l'anomalie constatée lors des vérifications, avec quelques détails <utiles> & précis";
    rows.push_back(std::move(row));
  }
  return rows;
}

// Quotes every cell and doubles the quotes inside, so a"b becomes "a""b", and separators or line
// breaks in a cell need no other care.
std::string csv_of(const RegisterRows& rows) {
  std::string out;
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c > 0) out += ';';
      out += '"';
      for (char ch : row[c]) {
        if (ch == '"') out += '"';
        out += ch;
      }
      out += '"';
    }
    out += "\r\n";
  }
  return out;
}

// Walks the text once, with `quoted` telling whether a separator or line break is cell content. A
// row is stored only on reaching its line feed, which csv_of writes after every row, the last
// included.
RegisterRows rows_of_csv(const std::string& text) {
  RegisterRows rows;
  std::vector<std::string> row;
  std::string cell;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (quoted) {
      // A doubled quote stands for one; the extra increment skips its second half, which would
      // otherwise close the cell.
      if (ch == '"' && i + 1 < text.size() && text[i + 1] == '"') cell += '"', ++i;
      else if (ch == '"') quoted = false;
      else cell += ch;
    } else if (ch == '"') {
      quoted = true;
    } else if (ch == ';') {
      row.push_back(std::move(cell));
      // A moved-from string has an unspecified value, so it is cleared before the next cell is
      // gathered.
      cell.clear();
    } else if (ch == '\n') {
      row.push_back(std::move(cell));
      cell.clear();
      rows.push_back(std::move(row));
      row.clear();
    } else if (ch != '\r') {
      cell += ch;
    }
  }
  return rows;
}

void BM_RegisterRoundTrip5000(benchmark::State& state) {
  const RegisterRows rows = register_of(5000);
  double ours = 0, csv = 0;
  std::size_t xlsx_bytes = 0;
  for (auto _ : state) {
    auto t0 = qv::bench::ThreadClock::now();
    auto bytes = qv::commands::fiches_anomalie::write_fa_register_xlsx(rows);
    auto back = qv::commands::fiches_anomalie::read_register_workbook(*bytes);
    auto t1 = qv::bench::ThreadClock::now();
    std::string text = csv_of(rows);
    auto csv_back = rows_of_csv(text);
    auto t2 = qv::bench::ThreadClock::now();
    // Only row counts are compared, header included, after the last clock reading so that the
    // check costs neither side.
    if (!back || back->size() != rows.size() || csv_back.size() != rows.size()) state.SkipWithError("round trip");
    xlsx_bytes = bytes->size();
    ours += qv::bench::seconds(t1 - t0);
    csv += qv::bench::seconds(t2 - t1);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["xlsx_ms"] = ours / n * 1e3;
  state.counters["csv_ms"] = csv / n * 1e3;
  // Both totals cover the same iterations, so their ratio needs no division by n.
  state.counters["ratio"] = ours / csv;
  state.counters["xlsx_bytes"] = static_cast<double>(xlsx_bytes);
}
BENCHMARK(BM_RegisterRoundTrip5000)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(5));

}  // namespace

BENCHMARK_MAIN();
