// A large generated VT book (150 generic sheets, 600 VT sheets, 600 reserves, with the cover page and
// pièces 1 and 2; see cahier_vt_book.hpp) read and written through the record facility, against nlohmann::json
// doing the plain generic work on the same text: parsing it (for every reading source), dumping it (for
// the compact writer) and copying the parsed tree (for the value writer). Ours and the baseline are timed
// in the same iterations; the ratio is reported as a counter.

#include <benchmark/benchmark.h>

#include "thread_clock.hpp"

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "cahier_vt_book.hpp"
#include "domain/encoding.hpp"
#include "protocol/cahier_vt/cahier.hpp"
#include "protocol/cahier_vt/photo.hpp"

namespace {

using namespace qv::protocol::cahier_vt;

using Clock = qv::bench::ThreadClock;
using qv::bench::seconds;

const std::string& book_text() {
  static const std::string text = cahier_vt_to_json(qv::bench::make_cahier_vt());
  return text;
}


void report(benchmark::State& state, double ours, double theirs) {
  qv::bench::report_against_nlohmann(state, ours, theirs);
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
  read_against_parse(state, [] { return qv::json::from_json<CahierVt>(book_text()); });
}

// From a borrowed parsed value (command arguments), the parse itself not counted.
void BM_ReadBorrowedValue(benchmark::State& state) {
  const nlohmann::json value = nlohmann::json::parse(book_text());
  read_against_parse(state, [&] { return qv::json::from_value_ref<CahierVt>(value); });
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
    auto book = qv::json::from_value<CahierVt>(std::move(copy));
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
    return qv::json::from_content<CahierVt>(std::move(*content));
  });
}

// The compact writer into a kept buffer against nlohmann's dump of the parsed book.
void BM_WriteText(benchmark::State& state) {
  auto book = *qv::json::from_json<CahierVt>(book_text());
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
  auto book = *qv::json::from_json<CahierVt>(book_text());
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
