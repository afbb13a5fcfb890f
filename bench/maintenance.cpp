// Maintenance sheets: the check of a 900 KB sheet, against the same rules written plainly over nlohmann
// (its dump for the compact text, `find` for each member); the stored-text writer on the same sheet, against
// a plain nlohmann dump of the same document; and `maintenance_list` over 500 sheets of 50 KB on a file
// database, against a bare SELECT of the same payloads, measured in the same run.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "commands/maintenance/maintenance.hpp"
#include "database/schema/database.hpp"
#include "database/sql/connection.hpp"
#include "domain/json/json.hpp"
#include "protocol/maintenance.hpp"
#include "file_profile.hpp"
#include "side_by_side.hpp"
#include "smoke.hpp"

namespace {

// A sheet of about `bytes` compact bytes: readings of short texts and numbers.
nlohmann::json sheet_of(std::size_t bytes, int n) {
  nlohmann::json releves = nlohmann::json::array();
  nlohmann::json doc = {{"typeId", "bsp"}, {"posteId", "p1"}, {"createdBy", "u1"},
                        {"createdAt", "2025-01-01T00:00:00Z"}, {"repere", "P " + std::to_string(n)},
                        {"identification", {{"marque", "Signalis"}, {"numero", n}}}};
  // The 200 stands for the fixed members, about 160 compact bytes, so the loop works on a running
  // estimate instead of dumping the growing document each time.
  std::size_t size = 200;
  for (int i = 0; size < bytes; ++i) {
    nlohmann::json r = {{"point", "Point de mesure " + std::to_string(i)}, {"valeur", i * 0.25},
                        {"unite", "V"}, {"conforme", i % 3 != 0}};
    // Adds the reading's compact text and the comma after it: reading 0 dumps to 71 bytes and
    // takes the estimate from 200 to 272. The loop ends with the first reading that reaches
    // `bytes`, so the estimate overshoots by less than one reading.
    size += r.dump().size() + 1;
    releves.push_back(std::move(r));
  }
  doc["releves"] = std::move(releves);
  return doc;
}

// The same rules written plainly over nlohmann's own calls: its dump for the compact text, `find` for
// each member, byte loops for the identification mark. Gives the same answer as the check.
std::optional<std::string_view> plain_validate(const nlohmann::json& sheet, bool deleted) {
  // The first broken rule decides the message, so the order of these tests matters: a sheet that
  // breaks two rules must get the same message from both checks.
  if (!sheet.is_object()) return "fiche de maintenance invalide";
  const std::string compact = sheet.dump();
  if (compact.size() > qv::protocol::kMaxFicheCompactBytes) return "fiche de maintenance trop volumineuse";
  if (compact.find("\\u0000") != std::string::npos) return "caractère interdit dans la fiche";
  // Points into the sheet without copying; null stands both for a missing member and for one that
  // is not a string.
  auto text = [&](const char* key) -> const std::string* {
    auto it = sheet.find(key);
    return it != sheet.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
  };
  // The limit counts bytes, not characters. A missing, non-string or empty member fails.
  auto bounded = [&](const char* key, std::size_t max) {
    const std::string* s = text(key);
    return s && !s->empty() && s->size() <= max;
  };
  // Unlike `bounded`, a missing member, a null and an empty text all pass; a value of another type
  // fails.
  auto optional = [&](const char* key, std::size_t max) {
    auto it = sheet.find(key);
    return it == sheet.end() || it->is_null() || (it->is_string() && it->get_ref<const std::string&>().size() <= max);
  };
  const std::string* type = text("typeId");
  if (!type || std::find(qv::protocol::kMaintenanceSheetTypes.begin(), qv::protocol::kMaintenanceSheetTypes.end(),
                         *type) == qv::protocol::kMaintenanceSheetTypes.end())
    return "type de fiche de maintenance inconnu";
  if (!bounded("posteId", 64)) return "poste de la fiche manquant";
  if (!bounded("createdBy", 100) || !bounded("createdAt", 64)) return "création de la fiche incomplète";
  // Placed after the identity tests, so a deleted sheet still needs its type, poste and creation.
  // A fifth member is refused even when it is null, and the rules further down are not applied.
  if (deleted) {
    for (const auto& [key, value] : sheet.items())
      if (key != "typeId" && key != "posteId" && key != "createdBy" && key != "createdAt")
        return "une fiche supprimée ne garde que son identité";
    return std::nullopt;
  }
  const std::string* repere = text("repere");
  // An empty mark passes but a missing one does not. A false value here also keeps the loop from
  // dereferencing a null `repere`.
  bool repere_ok = repere && (repere->empty() || (repere->front() != ' ' && repere->back() != ' '));
  std::size_t chars = 0;
  for (std::size_t i = 0; repere_ok && i < repere->size(); ++i) {
    const auto c = static_cast<unsigned char>((*repere)[i]);
    // A zero stands in after the last byte, so the look-ahead stays inside the text. C2 followed
    // by 80 to 9F is the UTF-8 form of the control characters U+0080 to U+009F.
    const auto next = i + 1 < repere->size() ? static_cast<unsigned char>((*repere)[i + 1]) : 0;
    if (c < 0x20 || c == 0x7F || (c == 0xC2 && next >= 0x80 && next <= 0x9F)) repere_ok = false;
    // Continuation bytes have the form 10xxxxxx and are not counted, so the limit is in code
    // points: "Poste é" is 8 bytes and counts as 7.
    if ((c & 0xC0) != 0x80) ++chars;
  }
  if (!repere_ok || chars > qv::protocol::kMaxRepereChars)
    return "repère de l'équipement invalide (80 caractères au plus)";
  if (auto logo = sheet.find("logoHash"); logo != sheet.end() && !logo->is_null()) {
    const bool hex = logo->is_string() && logo->get_ref<const std::string&>().size() == 64 &&
                     logo->get_ref<const std::string&>().find_first_not_of("0123456789abcdefABCDEF") ==
                         std::string::npos;
    if (!hex) return "logo de fiche invalide";
  }
  // The type test comes in as a member function pointer. A missing member passes, but a null one
  // fails, being neither an array nor an object.
  auto kind_ok = [&](const char* key, bool (nlohmann::json::*is)() const noexcept) {
    auto it = sheet.find(key);
    return it == sheet.end() || ((*it).*is)();
  };
  if (!kind_ok("items", &nlohmann::json::is_array) || !kind_ok("releves", &nlohmann::json::is_array) ||
      !kind_ok("identification", &nlohmann::json::is_object))
    return "relevés de la fiche invalides";
  if (!optional("updatedBy", 100) || !optional("updatedAt", 64)) return "auteur de la modification invalide";
  return std::nullopt;
}

// The check of a large sheet against the same rules written plainly, in each iteration; both give the
// same answer.
void BM_ValidateLargeSheet(benchmark::State& st) {
  using clock = qv::bench::SideBySide::clock;
  const qv::protocol::FicheMaintenance fiche{sheet_of(900'000, 1), false};
  qv::bench::SideBySide times;
  for (auto _ : st) {
    const auto t0 = clock::now();
    auto ours = qv::protocol::validate_fiche_maintenance(fiche);
    const auto t1 = clock::now();
    auto plain = plain_validate(fiche.sheet, fiche.deleted);
    const auto t2 = clock::now();
    benchmark::DoNotOptimize(ours);
    benchmark::DoNotOptimize(plain);
    // Compared after the last clock reading, so the comparison falls in neither time. A mismatch
    // ends the run before this round is added.
    if (ours != plain) {
      st.SkipWithError("different answers");
      return;
    }
    times.add(t1 - t0, t2 - t1);
  }
  times.report(st, "validate", "plain");
}
BENCHMARK(BM_ValidateLargeSheet)->Unit(benchmark::kMillisecond);

// The stored text of a large sheet against the plainest writer of the same document, in each iteration; both
// give the same text.
void BM_StoredTextLargeSheetAgainstPlainDump(benchmark::State& st) {
  using clock = qv::bench::SideBySide::clock;
  const nlohmann::json sheet = sheet_of(900'000, 1);
  qv::bench::SideBySide times;
  for (auto _ : st) {
    const auto t0 = clock::now();
    // Each span includes allocating its own string; both strings are freed at the end of the
    // iteration, outside the spans.
    std::string text = qv::json::to_text(sheet);
    const auto t1 = clock::now();
    std::string plain = sheet.dump();
    const auto t2 = clock::now();
    benchmark::DoNotOptimize(text);
    benchmark::DoNotOptimize(plain);
    // Equality byte for byte also requires the same member order, escapes and number formats from
    // both writers.
    if (text != plain) {
      st.SkipWithError("different texts");
      return;
    }
    times.add(t1 - t0, t2 - t1);
  }
  times.report(st, "stored_text", "dump");
}
BENCHMARK(BM_StoredTextLargeSheetAgainstPlainDump)->Unit(benchmark::kMillisecond);

constexpr int kSheets = 500;

void BM_ListAgainstBareSelect(benchmark::State& st) {
  qv::bench::FileProfile profile("maintenance");
  // Tested before the references below are taken from the profile.
  if (!profile.db) {
    st.SkipWithError("database");
    return;
  }
  auto& db = profile.db;
  qv::AppState& state = *profile.state;
  const std::string& project = profile.project;
  bool ok = profile.ok();
  {
    // One transaction holds all the inserts, and the block ends its scope before anything is
    // timed. `ok` carries the first failure forward, so `tx` is dereferenced only when it exists
    // and nothing is committed after a failed insert.
    auto tx = db->transaction();
    ok = ok && tx.has_value();
    for (int i = 0; ok && i < kSheets; ++i) {
      const nlohmann::json sheet = sheet_of(50'000, i);
      // The mark is stored in its own column as well as in the payload, because the SELECT below
      // sorts on it.
      ok = db->execute("INSERT INTO maintenance_sheets VALUES(?1,?2,'p1','bsp',?3,1,?4,'t')", "s" + std::to_string(i),
                       project, sheet["repere"].get<std::string>(), qv::json::to_text(sheet))
               .has_value();
    }
    ok = ok && tx->commit().has_value();
  }
  if (!ok) {
    st.SkipWithError("fixture");
    return;
  }
  profile.sign_in();
  using clock = std::chrono::steady_clock;
  clock::duration list_time{}, select_time{};
  for (auto _ : st) {
    auto t0 = clock::now();
    auto list = qv::commands::maintenance::maintenance_list(state, project);
    auto t1 = clock::now();
    // All rows share the type, so the mark decides the order, and it sorts as text: "P 10" comes
    // before "P 2".
    auto rows = db->query_all<std::string>(
        "SELECT payload FROM maintenance_sheets WHERE project_id=?1 ORDER BY type_id, repere COLLATE NOCASE", project);
    auto t2 = clock::now();
    // Both sides must return all the sheets; the number of rows is compared, not their content.
    if (!list || (*list)["items"].size() != kSheets || !rows || rows->size() != kSheets) {
      st.SkipWithError("listing failed");
      break;
    }
    benchmark::DoNotOptimize(list);
    benchmark::DoNotOptimize(rows);
    list_time += t1 - t0;
    select_time += t2 - t1;
  }
  // The counters are means per iteration: 50 ms of listing and 25 ms of selecting over 5
  // iterations give 10, 5 and a ratio of 2.
  const double n = static_cast<double>(st.iterations());
  const double list_ms = std::chrono::duration<double, std::milli>(list_time).count() / n;
  const double select_ms = std::chrono::duration<double, std::milli>(select_time).count() / n;
  st.counters["list_ms"] = list_ms;
  st.counters["select_ms"] = select_ms;
  st.counters["list_per_select"] = select_ms > 0 ? list_ms / select_ms : 0;
}
BENCHMARK(BM_ListAgainstBareSelect)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(5));

}  // namespace

BENCHMARK_MAIN();
