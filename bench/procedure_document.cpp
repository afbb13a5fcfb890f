// A procedure document of 5,000 blocks (every kind, rich text, tables, figures, criteria) read from and
// written to JSON text, against nlohmann::json parsing and dumping the same text. Each benchmark times
// ours and the baseline in the same iterations and reports the speed-up as a counter.

#include <benchmark/benchmark.h>

#include "thread_clock.hpp"

#include <chrono>
#include <ctime>
#include <string>

#include "reference_protocol/procedure/document.hpp"

namespace {

using namespace qv::reference_protocol::procedure;

using Clock = qv::bench::ThreadClock;
using qv::bench::seconds;

// Sets only the text and weight; make_block adds a font size or colour in place where a run needs
// one.
qv::reference_protocol::procedure::Run run(std::string text, bool bold) {
  qv::reference_protocol::procedure::Run r;
  r.text = std::move(text);
  r.bold = bold;
  return r;
}

// Everything in the block follows from i, so the document is the same on each launch. Kinds cycle
// through the values 0 to 15: as 5,000 = 16 * 312 + 8, values 0 to 7 come 313 times and the others
// 312 times.
Block make_block(std::size_t i) {
  Block b;
  b.id = "b-" + std::to_string(i);
  b.kind = static_cast<Kind>(i % 16);
  b.review = Review::kVerifie;
  b.layout = BlockLayout{72.0 + static_cast<double>(i % 700), 56.5, 482.0, 6.0, 14.4};
  // The page stays within 1 to 40, 40 being the number given to the document's Source: i = 85
  // gives 1 + 5 = 6.
  b.source = Provenance{static_cast<std::uint32_t>(1 + i % 40), "Texte relevé à la page, « tel quel »",
                        std::array<double, 4>{0.1, 0.25, 0.9, 0.3125}, std::string("pdf-text")};
  switch (b.kind) {
    case Kind::kRichText:
      b.format = TextFormat{1, "left", "ordered", 1};
      b.rich = RichText{{run("Vérifier l’absence de tension ", true), run("avant toute intervention", false)},
                        {run("Porter les EPI adaptés.", false)}};
      // front().back() is the second run of the first paragraph, the only one given a size and a
      // colour.
      b.rich->front().back().font_size = 11.5;
      b.rich->front().back().color = "#1A2B3C";
      b.text = "Vérifier l’absence de tension avant toute intervention\nPorter les EPI adaptés.";
      break;
    case Kind::kImage:
    case Kind::kAnnotatedFigure:
    case Kind::kDiagram:
      b.text = "Figure " + std::to_string(i);
      b.image = ImageAsset{false, std::array<double, 2>{56.0, 400.0}, 240.0, 180.0,
                           "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08", "image/png",
                           std::string(600, 'A'), "figure.png", "Page 3 du PDF source"};
      b.annotations = {{"a1", 0.25, 0.75, "Bobine"}, {"a2", 0.5, 0.125, "Contact"}};
      break;
    case Kind::kStructuredTable:
      b.text = "Tableau des réglages";
      b.rows = {{"Repère", "Valeur", "Unité"}, {"12+400", "1,52", "V"}, {"12+800", "0,98", "V"}};
      b.row_heights = {18.0, 12.0, 12.0};
      b.column_widths = {120.0, 80.0, 60.0};
      b.spans = {{0, 1, 1, 2}};
      b.table_rich = {TableRich{true, "center", "#EEEEEE", 0, 0, RichText{{run("Repère", true)}}, std::nullopt}};
      break;
    case Kind::kMeasurement:
      b.text = "Mesurer la tension de shunt";
      b.measurement = Criterion{"V", 2, "0,15", std::nullopt, true, false, true, "Notice", "2024-1"};
      break;
    case Kind::kBranch:
      b.text = "Le relais est-il excité ?";
      b.choices = {"Oui", "Non"};
      break;
    default:
      // The quotes around CdV have to be escaped in JSON, so these blocks exercise escaping on
      // both paths.
      b.text = "Étape " + std::to_string(i) + " : ouvrir le coffret \"CdV\" puis consigner l’installation.";
      if (i % 5 == 0) b.condition = Condition{"b-10", "Oui"};
      break;
  }
  return b;
}

// Built on the first call, then shared. The benchmarks call this before their loops, so building
// is not timed. The text comes from the same writer that BM_ReadWriteDocument runs, which is what
// lets that benchmark compare its output byte for byte.
const std::string& document_text() {
  static const std::string text = [] {
    Document d;
    d.publication_mode = "editorial";
    d.schema_version = 1;
    d.procedure_id = "proc-bench";
    d.revision_id = "rev-1";
    d.reference = "MO-BENCH-001";
    d.title = "Procédure d’essai de 5 000 blocs";
    d.version = "1.0";
    d.owner = "Pôle Signalisation";
    d.rights_verified = true;
    d.distribution = "global";
    d.family = "Circuits de voie";
    d.effective_at = "2024-03-01T00:00:00+01:00";
    d.source = Source{"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08", 40, "source.pdf"};
    for (std::size_t s = 0; s < 50; ++s) {
      Section section{"s" + std::to_string(s), "Section " + std::to_string(s), {}};
      // Numbering runs on across sections, so no id repeats: section 2 with k = 5 gives b-205.
      for (std::size_t k = 0; k < 100; ++k) section.blocks.push_back(make_block(s * 100 + k));
      d.sections.push_back(std::move(section));
    }
    return procedure_document_to_json(d);
  }();
  return text;
}


void report(benchmark::State& state, double ours, double theirs) {
  qv::bench::report_against_nlohmann(state, ours, theirs);
  state.counters["bytes"] = static_cast<double>(document_text().size());
}

// Reading: the typed document against nlohmann::json::parse of the same text.
void BM_ReadDocument(benchmark::State& state) {
  const std::string& text = document_text();
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto doc = procedure_document_from_json(text);
    // t1 ends one interval and starts the other. doc and parsed are destroyed at the end of the
    // iteration, after t2, so freeing them counts for neither side.
    auto t1 = Clock::now();
    auto parsed = nlohmann::json::parse(text);
    auto t2 = Clock::now();
    if (!doc) state.SkipWithError(doc.error().c_str());
    benchmark::DoNotOptimize(doc);
    benchmark::DoNotOptimize(parsed);
    ours += seconds(t1 - t0);
    theirs += seconds(t2 - t1);
  }
  report(state, ours, theirs);
}

// json::dump() returns a new string on each call; driving the serializer directly appends to the
// caller's buffer instead, as our writer does. The arguments ask for compact output with UTF-8
// left unescaped. The detail namespace is internal to nlohmann, so a library upgrade may break
// this call.
void nlohmann_dump_into(std::string& out, const nlohmann::json& v) {
  nlohmann::detail::serializer<nlohmann::json> s(nlohmann::detail::output_adapter<char>(out), ' ');
  s.dump(v, false, false, 0);
}

// Writing into a caller's buffer kept between iterations: our writer against nlohmann's dump.
void BM_WriteDocument(benchmark::State& state) {
  auto doc = *procedure_document_from_json(document_text());
  auto parsed = nlohmann::json::parse(document_text());
  std::string a, b;
  // One untimed write on each side grows the buffers to full size. clear() keeps that capacity in
  // practice, so the timed writes measure serializing rather than reallocation.
  append_procedure_document(a, doc);
  nlohmann_dump_into(b, parsed);
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    a.clear();
    b.clear();
    auto t0 = Clock::now();
    append_procedure_document(a, doc);
    auto t1 = Clock::now();
    nlohmann_dump_into(b, parsed);
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(a.data());
    benchmark::DoNotOptimize(b.data());
    ours += seconds(t1 - t0);
    theirs += seconds(t2 - t1);
  }
  report(state, ours, theirs);
}

// Both ways, as the procedure cache does on a refresh: read then write, against parse then dump.
void BM_ReadWriteDocument(benchmark::State& state) {
  const std::string& text = document_text();
  std::string a, b;
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    a.clear();
    b.clear();
    auto t0 = Clock::now();
    // The document is a temporary that dies at the end of this statement, so freeing it is timed
    // here, unlike in BM_ReadDocument. The parsed baseline below is treated the same way.
    append_procedure_document(a, *procedure_document_from_json(text));
    auto t1 = Clock::now();
    nlohmann_dump_into(b, nlohmann::json::parse(text));
    auto t2 = Clock::now();
    // Compared after t2, so the check costs neither side. Only our output is held to it:
    // nlohmann::json sorts object keys, so b may order its members differently from text.
    if (a != text) state.SkipWithError("the document did not round-trip");
    benchmark::DoNotOptimize(b.data());
    ours += seconds(t1 - t0);
    theirs += seconds(t2 - t1);
  }
  report(state, ours, theirs);
}

}  // namespace

// The time the library prints covers whole iterations, both sides and the checks together; the
// comparison is in the counters.
BENCHMARK(BM_ReadDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadWriteDocument)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
