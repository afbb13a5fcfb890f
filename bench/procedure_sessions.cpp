// Procedure sessions on a file database: `procedure_session_save` of a session carrying 12 evidence items of
// 400,000 Base64 characters (each decoded and hashed by the content check), and `procedure_sessions` over
// 300 sessions, against the plainest reading of the same rows (nlohmann parsing each payload).

#include <chrono>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "commands/procedure/sessions.hpp"
#include "domain/encoding.hpp"
#include "file_profile.hpp"
#include "reference_protocol/procedure/session.hpp"
#include "smoke.hpp"
#include "support/procedure_documents.hpp"

namespace {

namespace proc = qv::reference_protocol::procedure;

// With evidence at 0 the session is little more than its document, which suits the listing; the
// save benchmark asks for 12 items.
proc::ProcedureSession session_of(std::size_t evidence) {
  proc::ProcedureSession s;
  s.document = procedure_docs::valid_document();
  s.state = "draft";
  s.equipment = "CdV 12";
  s.location = "Voie 2";
  s.created_at = "2026-05-28T10:00:00+00:00";
  s.updated_at = s.created_at;
  s.creator = qv::bench::FileProfile::user;
  for (std::size_t i = 0; i < evidence; ++i) {
    // 300,000 bytes encode to 300,000 / 3 * 4 = 400,000 Base64 characters without padding. The
    // fill character changes with i, from 'a' to 'l' for 12 items, so the contents differ.
    const std::string bytes = procedure_docs::png_bytes(300'000, static_cast<char>('a' + i));
    // The digest is taken over the raw bytes, not their Base64 form. Both must come from the same
    // bytes, because the content check decodes the item and hashes the result.
    s.evidence.push_back({"e" + std::to_string(i), "b-step", "photo.png", "image/png", qv::sha256_hex(bytes),
                          procedure_docs::base64_of(bytes)});
  }
  return s;
}

// Writes the row by SQL, without going through the save command. The values are positional, so
// they must follow the table's column order; the literal 1 is the revision that the save benchmark
// starts from.
bool insert(qv::database::Connection& db, const std::string& id, const proc::ProcedureSession& s) {
  return db.execute("INSERT INTO procedure_sessions VALUES(?1,?2,1,?3,?4)", id, qv::bench::FileProfile::project,
                    proc::procedure_session_to_json(s), s.updated_at)
      .has_value();
}

void BM_SaveWithTwelveEvidenceItems(benchmark::State& st) {
  qv::bench::FileProfile profile("session-save");
  const proc::ProcedureSession s = session_of(12);
  if (!profile.ok() || !insert(*profile.db, "s1", s)) {
    st.SkipWithError("fixture");
    return;
  }
  profile.sign_in();
  std::int64_t revision = 1;
  for (auto _ : st) {
    auto r = qv::commands::procedure::procedure_session_save(*profile.state, "s1", revision, s);
    benchmark::DoNotOptimize(r);
    // Advances only after a successful save: after three of them the next call passes 4.
    if (r) ++revision;
  }
  st.counters["session_bytes"] = static_cast<double>(proc::procedure_session_to_json(s).size());
}
BENCHMARK(BM_SaveWithTwelveEvidenceItems)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(5));

void BM_ListThreeHundredSessions(benchmark::State& st) {
  qv::bench::FileProfile profile("session-list");
  const proc::ProcedureSession s = session_of(0);
  bool ok = profile.ok();
  // Stops at the first failed insert. The 300 rows differ only by id.
  for (int i = 0; ok && i < 300; ++i) ok = insert(*profile.db, "s" + std::to_string(i), s);
  if (!ok) {
    st.SkipWithError("fixture");
    return;
  }
  profile.sign_in();
  using clock = std::chrono::steady_clock;
  // The braces start both totals at zero; a plain duration declaration would leave them
  // uninitialized.
  clock::duration ours{}, plain{};
  for (auto _ : st) {
    auto t0 = clock::now();
    auto list = qv::commands::procedure::procedure_sessions(*profile.state, qv::bench::FileProfile::project);
    auto t1 = clock::now();
    auto rows = profile.db->query_all<std::string>("SELECT payload FROM procedure_sessions ORDER BY updated_at DESC");
    std::size_t n = 0;
    // size() counts the top-level members, which is cheap; summing it into n gives the parsing a
    // result that DoNotOptimize keeps alive.
    for (const auto& text : *rows) n += nlohmann::json::parse(text).size();
    auto t2 = clock::now();
    // Checked after t2 and before the totals are updated, so a failed or short listing adds
    // nothing to them.
    if (!list || (*list)["items"].size() != 300) {
      st.SkipWithError("listing failed");
      break;
    }
    benchmark::DoNotOptimize(n);
    ours += t1 - t0;
    plain += t2 - t1;
  }
  // The totals span the whole run, so dividing gives a mean: 60 ms over 3 iterations reports 20.
  const double n = static_cast<double>(st.iterations());
  st.counters["list_ms"] = std::chrono::duration<double, std::milli>(ours).count() / n;
  st.counters["parse_ms"] = std::chrono::duration<double, std::milli>(plain).count() / n;
}
BENCHMARK(BM_ListThreeHundredSessions)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(3));

}  // namespace

BENCHMARK_MAIN();
