// The records of a large generated VT book (150 generic sheets, 600 VT sheets, 600 reserves, with the
// cover page and pièces 1 and 2) read and written through the record facility, against nlohmann::json
// doing the plain generic work on the same text: parsing it (for every reading source), dumping it (for
// the compact writer) and copying the parsed tree (for the value writer). Ours and the baseline are timed
// in the same iterations; the ratio is reported as a counter.

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "domain/encoding.hpp"
#include "protocol/cahier_vt/fiche.hpp"
#include "protocol/cahier_vt/header.hpp"
#include "protocol/cahier_vt/photo.hpp"
#include "protocol/cahier_vt/reserve.hpp"

namespace {

using namespace qv::protocol::cahier_vt;

// The book's lists, as the book record holds them.
struct BookRecords {
  Header header;
  std::vector<ReferenceDoc> references;
  std::vector<AideMemoire> aide_memoire;
  std::vector<Fiche> generics;
  std::vector<Fiche> fiches;
  std::vector<Reserve> reserves;
  bool operator==(const BookRecords&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("BookRecords", field("header", &BookRecords::header),
                  field("references", &BookRecords::references), field("aideMemoire", &BookRecords::aide_memoire),
                  field("generics", &BookRecords::generics), field("fiches", &BookRecords::fiches),
                  field("reserves", &BookRecords::reserves));
  }
};

struct Clock {  // thread CPU time: the machine may be shared
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<Clock, duration>;
  static time_point now() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return time_point(duration(std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec));
  }
};

std::vector<Section> checklist(std::size_t sheet) {
  std::vector<Section> sections(4);
  for (std::size_t s = 0; s < sections.size(); ++s) {
    sections[s].title = "Rubrique " + std::to_string(s + 1) + " — contrôles";
    for (std::size_t o = 0; o < 10; ++o) {
      Operation op{"op-" + std::to_string(sheet) + "-" + std::to_string(s * 10 + o),
                   "Vérifier le serrage des connexions \"bornier\" n°" + std::to_string(o)};
      op.value = o % 3 == 0;
      op.tolerance = o % 2 ? "± 5 %" : "";
      sections[s].operations.push_back(std::move(op));
    }
  }
  return sections;
}

BookRecords make_book() {
  BookRecords b;
  b.header.title = "Poste d’aiguillage de Lyon-Perrache";
  b.header.number = "VT-2024-017";
  b.header.indice = "B";
  b.header.edition_date = "2024-03-01";
  b.header.establishment = "Entreprise Ferroviaire";
  b.header.perimeter = "Du km 12+400 au km 18+950\nvoies 1 et 2";
  b.header.preparation = {"MARTIN", "Technicien", "2024-03-01", "PMA"};
  b.header.responsible = {"DURAND", "Responsable des VT", "", ""};
  b.header.holders = {Party{"c1", "Titulaire A", std::nullopt}, Party{std::nullopt, "Titulaire B", "ab12"}};
  for (int i = 0; i < 50; ++i)
    b.references.push_back({"ref" + std::to_string(i), "", "Plan de signalisation " + std::to_string(i), "2023-11-0" + std::to_string(i % 9 + 1), "C", ""});
  for (int i = 0; i < 23; ++i)
    b.aide_memoire.push_back({"am" + std::to_string(i), "IN 00" + std::to_string(400 + i), "n°2", "2019-06-01", "Texte du référentiel"});
  for (std::size_t g = 0; g < 150; ++g) {
    Fiche f;
    f.id = "gen" + std::to_string(g);
    f.kind = "generic";
    f.template_ = static_cast<std::uint32_t>(g % 40);
    f.template_title = "Fiche générique";
    f.identification = "Signal " + std::to_string(g);
    f.sections = checklist(g);
    b.generics.push_back(std::move(f));
  }
  for (std::size_t i = 0; i < 600; ++i) {
    Fiche f;
    f.id = "f" + std::to_string(i);
    f.template_ = static_cast<std::uint32_t>(i % 100);
    f.template_title = "Fiche VT";
    f.identification = "Installation " + std::to_string(i);
    f.planned_date = "2024-04-15";
    f.created_by = "7c1a2b3c-0000-4000-8000-00000000000" + std::to_string(i % 10);
    switch (i % 3) {
      case 0:
        f.kind = "unit";
        f.sections = checklist(1000 + i);
        for (const auto& s : f.sections)
          for (const auto& op : s.operations)
            f.records[op.id] = Record{"C", "MARTIN", "2024-04-15", "PMA", "", "acc-1", "Paul MARTIN",
                                      "2024-04-15T09:12:00.000Z", std::nullopt};
        break;
      case 1:
        f.kind = "group";
        f.generic_id = "gen" + std::to_string(i % 150);
        for (std::size_t r = 0; r < 10; ++r) {
          Installation row{"row" + std::to_string(r), "Signal C" + std::to_string(r), {}, "MARTIN", "2024-04-15", "PMA"};
          for (std::size_t c = 0; c < 40; ++c) row.cells["op-" + std::to_string(i % 150) + "-" + std::to_string(c)] = c % 7 ? "C" : "NA";
          f.installations.push_back(std::move(row));
        }
        break;
      default:
        f.kind = "releve";
        f.material_kind = "new";
        for (std::size_t m = 0; m < 20; ++m)
          f.material.push_back({"m" + std::to_string(m), "Relais Q", "NS1", "Ansaldo", "A", std::to_string(100000 + m),
                                "2010-01-01", "", "Commande", "830000", "12+400", "R" + std::to_string(m), "", "", "",
                                ""});
        f.approval = Signatory{"DURAND", "Responsable", "2024-04-20", "JDU"};
    }
    b.fiches.push_back(std::move(f));
  }
  for (std::uint32_t n = 1; n <= 600; ++n) {
    Reserve r{"res" + std::to_string(n), n, "Câble endommagé au pied du signal " + std::to_string(n),
              "Reprendre la gaine", std::nullopt, std::nullopt, {}};
    if (n % 2) r.lift = Lift{"2024-05-02", "DURAND", "Responsable", "JDU", "", "acc-2", "Jean DURAND", "2024-05-02T10:00:00.000Z"};
    if (n % 5 == 0) r.photos = {PhotoRef{"0a1b2c3d-0000-4000-8000-000000000001", "IMG_0001.jpg"}};
    b.reserves.push_back(std::move(r));
  }
  return b;
}

const std::string& book_text() {
  static const std::string text = qv::json::to_json(make_book());
  return text;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void report(benchmark::State& state, double ours, double theirs) {
  double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = ours / n * 1e3;
  state.counters["nlohmann_ms"] = theirs / n * 1e3;
  state.counters["speedup"] = theirs / ours;
  state.counters["text_MB"] = static_cast<double>(book_text().size()) / 1e6;
}

template <class Read>
void read_against_parse(benchmark::State& state, Read read) {
  const std::string& text = book_text();
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto book = read();
    auto t1 = Clock::now();
    auto parsed = nlohmann::json::parse(text);
    auto t2 = Clock::now();
    if (!book) state.SkipWithError(book.error().text().c_str());
    benchmark::DoNotOptimize(book);
    benchmark::DoNotOptimize(parsed);
    ours += seconds(t1 - t0);
    theirs += seconds(t2 - t1);
  }
  report(state, ours, theirs);
}

// From text: one pass over the text, no intermediate document.
void BM_ReadText(benchmark::State& state) {
  read_against_parse(state, [] { return qv::json::from_json<BookRecords>(book_text()); });
}

// From a borrowed parsed value (command arguments), the parse itself not counted.
void BM_ReadBorrowedValue(benchmark::State& state) {
  const nlohmann::json value = nlohmann::json::parse(book_text());
  read_against_parse(state, [&] { return qv::json::from_value_ref<BookRecords>(value); });
}

// From an owned parsed value (its texts are moved out): the copy handed over is made outside the timing.
// The reader uses the value up and releases its tree, so the baseline releases the tree it parsed too.
void BM_ReadOwnedValue(benchmark::State& state) {
  const nlohmann::json value = nlohmann::json::parse(book_text());
  const std::string& text = book_text();
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    nlohmann::json copy = value;
    auto t0 = Clock::now();
    auto book = qv::json::from_value<BookRecords>(std::move(copy));
    auto t1 = Clock::now();
    {
      auto parsed = nlohmann::json::parse(text);
      benchmark::DoNotOptimize(parsed);
    }
    auto t2 = Clock::now();
    if (!book) state.SkipWithError(book.error().text().c_str());
    benchmark::DoNotOptimize(book);
    ours += seconds(t1 - t0);
    theirs += seconds(t2 - t1);
  }
  report(state, ours, theirs);
}

// From buffered content (a book held before its tag), the buffering included.
void BM_ReadBufferedText(benchmark::State& state) {
  read_against_parse(state, [] {
    auto content = qv::json::buffer_text(book_text());
    return qv::json::from_content<BookRecords>(std::move(*content));
  });
}

// The compact writer into a kept buffer against nlohmann's dump of the parsed book.
void BM_WriteText(benchmark::State& state) {
  auto book = *qv::json::from_json<BookRecords>(book_text());
  auto parsed = nlohmann::json::parse(book_text());
  std::string a, b;
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    a.clear();
    b.clear();
    auto t0 = Clock::now();
    qv::json::append_json(a, book);
    auto t1 = Clock::now();
    b = parsed.dump();
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(a.data());
    benchmark::DoNotOptimize(b.data());
    ours += seconds(t1 - t0);
    theirs += seconds(t2 - t1);
  }
  report(state, ours, theirs);
}

// The value writer against copying the parsed book (the same tree built).
void BM_WriteValue(benchmark::State& state) {
  auto book = *qv::json::from_json<BookRecords>(book_text());
  auto parsed = nlohmann::json::parse(book_text());
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    nlohmann::json a = qv::json::to_value(book);
    auto t1 = Clock::now();
    nlohmann::json b = parsed;
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    ours += seconds(t1 - t0);
    theirs += seconds(t2 - t1);
  }
  report(state, ours, theirs);
}

// The photo check on a 600 KB photo record read from text: Base64 decoding and SHA-256 included.
void BM_PhotoReadAndCheck(benchmark::State& state) {
  std::vector<std::uint8_t> bytes = {0xFF, 0xD8, 0xFF};
  bytes.resize(kMaxPhotoBytes, 0x42);
  CahierVtPhoto p;
  p.reserve_id = "res1";
  p.name = "IMG_0001.jpg";
  p.mime = "image/jpeg";
  p.data = qv::base64_encode(bytes);
  p.sha256 = qv::sha256_hex(bytes);
  const std::string text = cahier_vt_photo_to_json(p);
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto photo = cahier_vt_photo_from_json(text);
    bool ok = photo && validate_cahier_photo(*photo);
    auto t1 = Clock::now();
    auto parsed = nlohmann::json::parse(text);
    auto t2 = Clock::now();
    if (!ok) state.SkipWithError("photo refused");
    benchmark::DoNotOptimize(parsed);
    ours += seconds(t1 - t0);
    theirs += seconds(t2 - t1);
  }
  double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = ours / n * 1e3;
  state.counters["nlohmann_parse_ms"] = theirs / n * 1e3;
}

}  // namespace

BENCHMARK(BM_ReadText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBorrowedValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadOwnedValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBufferedText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhotoReadAndCheck)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
