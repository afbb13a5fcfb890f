// Anomaly sheets: `fa_list` and its reply text over 2,000 sheets on a file database whose outbox holds 10,000
// operations (every payload read and answered as an entry with its newest operation's status, the lifted
// reserves looked up first), against the same listing done plainly in SQL and nlohmann, side by side in the
// same iterations (minimum and median). Then `fa_list` of a project holding 0, 10 and 100 VT books
// (the generated book of cahier_vt_book.hpp, one reserve of each lifted and given its sheet) beside 200
// sheets, against the SELECT of the same sheets side by side (minimum and median): the books whose lifted
// reserves all have their sheet are not read again, so the listing does not grow with them.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "cahier_vt_book.hpp"
#include "side_by_side.hpp"
#include "commands/fiches_anomalie/fiches_anomalie.hpp"
#include "database/schema/database.hpp"
#include "database/sql/connection.hpp"
#include "domain/json/json.hpp"
#include "protocol/fiche_anomalie/fiche.hpp"
#include "smoke.hpp"
#include "file_profile.hpp"

namespace {

namespace fa = qv::protocol::fiche_anomalie;

const int kSheets = qv::bench::sized(2'000, 50);

fa::FicheAnomalie sheet_of(int n) {
  fa::FicheAnomalie s;
  s.number = static_cast<std::uint32_t>(n);
  s.status = n % 2 ? "envoyee" : "a_envoyer";
  s.origin = n % 5 ? "VT" : "Contrôles";
  s.poste = "PRS 12";
  s.centre = "Lyon";
  s.subject = "Relais " + std::to_string(n) + " à remplacer";
  s.description = std::string(600, 'd');
  s.proposals = "Remplacer le relais et refaire l’essai.";
  s.created_by = "00000000-0000-4000-8000-0000000000a1";
  s.created_at = "2024-03-01T10:00:00+00:00";
  s.photos = {"photo-1", "photo-2"};
  if (n % 2) s.sent = fa::Signature{"Anne ROUX", "Responsable VT", "2024-03-02", ""};
  return s;
}

// The same listing done plainly on the same database, for the technician's unbound local profile of the
// fixture, which holds no VT book (so there is no reserve to take up): the access read as the guard reads
// it, the same rows in the same order, each payload parsed by nlohmann, the newest operation of each sheet
// from one pass over the outbox, the next numbers, company and settings read in SQL, and the reply written
// by nlohmann. Nothing when the profile or the project is not that case.
std::optional<std::string> plain_list(qv::database::Connection& db, const std::string& project,
                                      const std::string& user) {
  auto tombstoned =
      db.query_row<bool>("SELECT EXISTS(SELECT 1 FROM project_tombstones WHERE project_id=?1)", project);
  auto bound = db.query_row<bool>("SELECT EXISTS(SELECT 1 FROM cloud_profile_binding WHERE id=1)");
  if (!tombstoned || *tombstoned || !bound || *bound) return std::nullopt;
  auto grant = db.query_optional<std::optional<std::string>>(
      "SELECT role FROM project_access_grants WHERE project_id=?1 AND allowed=1", project);
  auto details_text = db.query_optional<std::string>("SELECT details_json FROM projects WHERE id=?1", project);
  auto books = db.query_row<bool>("SELECT EXISTS(SELECT 1 FROM cahiers_vt WHERE project_id=?1)", project);
  auto user_role = db.query_row<std::string>("SELECT role FROM users WHERE id=?1", user);
  if (!grant || !details_text || !*details_text || !books || *books || !user_role) return std::nullopt;
  const bool agent = *grant && **grant && ***grant == "agent";

  auto rows = db.query_all<std::string, std::int64_t, std::string>(
      "SELECT id,revision,payload FROM fiches_anomalie WHERE project_id=?1 ORDER BY number DESC", project);
  auto operations = db.query_all<std::string, std::string>(
      "SELECT entity_id,status FROM sync_outbox WHERE kind='fiche_anomalie' ORDER BY sequence");
  if (!rows || !operations) return std::nullopt;
  std::unordered_map<std::string, std::string> newest;
  for (auto& [id, status] : *operations) newest.insert_or_assign(std::move(id), std::move(status));
  nlohmann::json items = nlohmann::json::array();
  for (auto& [id, revision, payload] : *rows) {
    nlohmann::json sheet = nlohmann::json::parse(payload, nullptr, false);
    if (!sheet.is_object()) return std::nullopt;
    auto status = newest.find(id);
    items.push_back({{"fa", std::move(sheet)},
                     {"id", std::move(id)},
                     {"revision", revision},
                     {"sync", status == newest.end() ? nlohmann::json(nullptr) : nlohmann::json(status->second)}});
  }
  auto next = db.query_row<std::int64_t, std::int64_t>(
      "SELECT COALESCE(max(CASE WHEN json_extract(payload,'$.origin')='Contrôles' THEN NULL ELSE number END),0)+1,"
      "COALESCE(max(CASE WHEN json_extract(payload,'$.origin')='Contrôles' THEN number END),0)+1 "
      "FROM fiches_anomalie WHERE project_id=?1",
      project);
  auto company = db.query_row<std::string>(
      "SELECT COALESCE(NULLIF(trim(c.name,' '||char(9,10,13)),''),'entreprise') FROM projects p LEFT JOIN companies c "
      "ON c.id=p.company_id WHERE p.id=?1",
      project);
  if (!next || !company) return std::nullopt;
  nlohmann::json details = nlohmann::json::parse(**details_text, nullptr, false);
  if (!details.is_object()) details = nlohmann::json::object();
  auto setting = [&](const char* key) { return details.contains(key) ? details[key] : nlohmann::json(""); };

  nlohmann::json out;
  out["items"] = std::move(items);
  out["reprises"] = nlohmann::json::array();
  out["company"] = std::move(*company);
  out["me"] = user;
  out["role"] = agent ? "agent" : "responsable";
  out["canManage"] = !agent && *user_role != "reader";
  out["nextNumber"] = std::get<0>(*next);
  out["nextNumbers"] = {{"vt", std::get<0>(*next)}, {"controles", std::get<1>(*next)}};
  out["settings"] = {{"orderNumber", setting("faOrderNumber")}, {"recipients", setting("faRecipients")}};
  out["unreadable"] = nlohmann::json::array();
  return out.dump();
}

// `fa_list` and its reply text beside the same listing done plainly, in the same iterations; both give the
// same text.
void BM_ListAgainstPlainRead(benchmark::State& st) {
  qv::bench::FileProfile profile("fa");
  if (!profile.db) {
    st.SkipWithError("database");
    return;
  }
  auto& db = profile.db;
  qv::AppState& state = *profile.state;
  const std::string& project = profile.project;
  bool ok = profile.ok();
  {
    auto tx = db->transaction();
    ok = ok && tx.has_value();
    for (int i = 1; ok && i <= kSheets; ++i) {
      ok = db->execute("INSERT INTO fiches_anomalie VALUES(?1,?2,?3,1,?4,'t')", "fa" + std::to_string(i), project, i,
                       fa::fiche_anomalie_to_json(sheet_of(i)))
               .has_value();
    }
    // A bound workstation's outbox: one operation per sheet among many of other records, the newest of
    // each sheet pending where an older one was accepted.
    for (int i = 1; ok && i <= 5 * kSheets; ++i) {
      const bool sheet = i % 5 == 0;
      ok = db->execute("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) "
                       "VALUES(?1,?2,?3,?4,'{}','accepted','t')",
                       "op" + std::to_string(i), sheet ? "fa" + std::to_string(i / 5) : "x" + std::to_string(i), project,
                       std::string(sheet ? "fiche_anomalie" : "cahier_vt_act"))
               .has_value();
    }
    for (int i = 3; ok && i <= kSheets; i += 3) {
      ok = db->execute("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) "
                       "VALUES(?1,?2,?3,'fiche_anomalie','{}','pending','t')",
                       "again" + std::to_string(i), "fa" + std::to_string(i), project)
               .has_value();
    }
    ok = ok && db->execute("UPDATE projects SET details_json=?1 WHERE id=?2",
                           std::string(R"({"faOrderNumber":"CMD-12","faRecipients":"vt@example.org"})"), project)
                   .has_value();
    ok = ok && tx->commit().has_value();
  }
  if (!ok) {
    st.SkipWithError("fixture");
    return;
  }
  profile.sign_in();
  using clock = qv::bench::SideBySide::clock;
  qv::bench::SideBySide times;
  for (auto _ : st) {
    const auto t0 = clock::now();
    auto list = qv::commands::fiches_anomalie::fa_list(state, project);
    std::string reply = list ? qv::json::to_json(*list) : std::string();
    const auto t1 = clock::now();
    auto plain = plain_list(*db, project, profile.user);
    const auto t2 = clock::now();
    const bool listed = list && (*list)["items"].size() == static_cast<std::size_t>(kSheets);
    if (!qv::bench::add_same_reply(st, times, listed, reply, plain, t1 - t0, t2 - t1)) return;
  }
  times.report(st, "list", "plain");
}
BENCHMARK(BM_ListAgainstPlainRead)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(5));

void BM_ListBesideBooks(benchmark::State& st) {
  const int books = static_cast<int>(st.range(0));
  constexpr int kFewSheets = 200;
  qv::bench::FileProfile profile("fa-books");
  if (!profile.db) {
    st.SkipWithError("database");
    return;
  }
  auto& db = profile.db;
  const std::string& project = profile.project;
  auto generated = qv::bench::make_cahier_vt();
  for (auto& r : generated.reserves) r.lift.reset();
  generated.reserves.front().lift = qv::protocol::cahier_vt::Lift{"2024-05-02", "DURAND", "Responsable", "JDU", ""};
  const std::string book = qv::protocol::cahier_vt::cahier_vt_to_json(generated);
  bool ok = profile.ok();
  {
    auto tx = db->transaction();
    ok = ok && tx.has_value();
    for (int i = 1; ok && i <= kFewSheets; ++i)
      ok = db->execute("INSERT INTO fiches_anomalie VALUES(?1,?2,?3,1,?4,'t')", "fa" + std::to_string(i), project, i,
                       fa::fiche_anomalie_to_json(sheet_of(i)))
               .has_value();
    for (int b = 0; ok && b < books; ++b) {
      char id[40];
      std::snprintf(id, sizeof id, "22222222-2222-4222-8222-%012d", b);
      ok = db->execute("INSERT INTO cahiers_vt VALUES(?1,?2,1,?3,'t')", std::string(id), project, book).has_value();
      fa::FicheAnomalie sheet = sheet_of(kFewSheets + 1 + b);
      sheet.reserve = fa::ReserveLink{id, generated.reserves.front().id, generated.reserves.front().number, ""};
      ok = ok && db->execute("INSERT INTO fiches_anomalie VALUES(?1,?2,?3,1,?4,'t')", "fb" + std::to_string(b), project,
                             kFewSheets + 1 + b, fa::fiche_anomalie_to_json(sheet))
                     .has_value();
    }
    ok = ok && tx->commit().has_value();
  }
  if (!ok) {
    st.SkipWithError("fixture");
    return;
  }
  profile.sign_in();
  const std::size_t sheets = static_cast<std::size_t>(kFewSheets + books);
  {
    // The first listing after the books were written reads each of them once.
    const auto t0 = qv::bench::SideBySide::clock::now();
    auto first = qv::commands::fiches_anomalie::fa_list(*profile.state, project);
    st.counters["first_list_ms"] =
        std::chrono::duration<double, std::milli>(qv::bench::SideBySide::clock::now() - t0).count();
    if (!first || (*first)["items"].size() != sheets || !(*first)["reprises"].empty()) {
      st.SkipWithError("first listing failed");
      return;
    }
  }
  qv::bench::SideBySide times;
  for (auto _ : st) {
    auto t0 = qv::bench::SideBySide::clock::now();
    auto list = qv::commands::fiches_anomalie::fa_list(*profile.state, project);
    auto t1 = qv::bench::SideBySide::clock::now();
    auto rows = db->query_all<std::string>(
        "SELECT payload FROM fiches_anomalie WHERE project_id=?1 ORDER BY number DESC", project);
    auto t2 = qv::bench::SideBySide::clock::now();
    if (!list || (*list)["items"].size() != sheets || !rows || rows->size() != sheets) {
      st.SkipWithError("listing failed");
      break;
    }
    benchmark::DoNotOptimize(list);
    benchmark::DoNotOptimize(rows);
    times.add(t1 - t0, t2 - t1);
  }
  times.report(st, "list", "select");
}
BENCHMARK(BM_ListBesideBooks)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(qv::bench::iterations(20))
    ->Apply(qv::bench::sizes<0, 10, 100>);

}  // namespace

BENCHMARK_MAIN();
