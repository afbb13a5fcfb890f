// The collaboration view of a shared VT book of 60 sheets with 1,000 acts (a start, then statements by
// four accounts over the unit sheets' operations), on a file database, against the same answer built the
// plainest correct way in the same iterations: the book and the acts with their outbox state read by one query
// each, every act parsed once, then the same rules; both answers must be equal.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "cahier_vt_book.hpp"
#include "commands/cahier_vt/cahier_vt.hpp"
#include "database/schema/database.hpp"
#include "database/sql/connection.hpp"
#include "domain/helpers.hpp"
#include "domain/json/uuid.hpp"
#include "protocol/cahier_vt/collaboration.hpp"
#include "side_by_side.hpp"
#include "smoke.hpp"

namespace {

namespace cv = qv::commands::cahier_vt;
namespace pcv = qv::protocol::cahier_vt;

const std::string kProject = "11111111-1111-4111-8111-111111111111";
const std::string kBook = "22222222-2222-4222-8222-222222222222";
// Picked by n % 4, so act 1 belongs to the second entry and act 4 to the first.
const std::string kAccounts[4] = {"11111111-1111-1111-1111-111111111111", "22222222-2222-2222-2222-222222222222",
                                  "33333333-3333-3333-3333-333333333333", "44444444-4444-4444-4444-444444444444"};

// Writes n big-endian into the last four bytes: 1000 is 0x3E8 and gives 00 00 03 e8. The ids
// therefore differ for every act and their bytes sort in the order of n.
pcv::ActId act_id(std::uint32_t n) {
  pcv::ActId id;
  for (int i = 0; i < 4; ++i) id.bytes[12 + i] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
  return id;
}

// Owns the temporary database file and its connection. The constructor reports failure only
// through ok, which stays false until every step has succeeded, so a user must test it before
// touching db.
struct Fixture {
  std::filesystem::path path;
  std::shared_ptr<qv::database::Connection> db;
  bool ok = false;

  Fixture() {
    // The process id keeps two benchmark processes running at once from sharing a file; the remove
    // clears one left under the same name by an earlier run.
    path = std::filesystem::temp_directory_path() / ("qv-bench-shared-view-" + std::to_string(::getpid()) + ".sqlite");
    std::filesystem::remove(path);
    auto opened = qv::database::open_database(path);
    if (!opened) return;
    db = std::make_shared<qv::database::Connection>(std::move(*opened));
    pcv::CahierVt book = qv::bench::make_cahier_vt();
    // resize cuts a longer list and pads a shorter one with default elements, so both lists hold
    // exactly 60 whatever the helper returned.
    book.generics.resize(60);
    book.fiches.resize(60);
    // The order matters: the project names the user 'u' as its creator and the book row names the
    // project. The && chain stops at the first insert that fails.
    ok = db->execute("INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
                     "VALUES('u','Jean','Dupont','jdupont','x','technician','t')")
             .has_value() &&
         db->execute("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
                     "VALUES(?1,'Chantier','N','active','{}','u','t','t')",
                     kProject)
             .has_value() &&
         db->execute("INSERT INTO cahiers_vt VALUES(?1,?2,1,?3,'t')", kBook, kProject, pcv::cahier_vt_to_json(book))
             .has_value();
    if (!ok) std::fprintf(stderr, "fixture: book row\n");
    // Only operations of "unit" sheets are collected, so no statement aims at an installation of a
    // group; the middle field, the installation id, stays empty.
    std::vector<pcv::Target> points;
    for (const auto& f : book.fiches)
      if (f.kind == "unit")
        for (const auto& s : f.sections)
          for (const auto& op : s.operations) points.push_back({f.id, "", op.id});
    // The statements below take n % points.size(), which would divide by zero on an empty list;
    // clearing ok keeps the loop from starting.
    if (points.empty()) ok = false;
    // One transaction around all the inserts, so the file is committed once and not a thousand
    // times.
    auto tx = db->transaction();
    for (std::uint32_t n = 1; ok && n <= 1000; ++n) {
      pcv::Received act;
      act.event.id = act_id(n);
      act.event.cahier_id = *qv::json::Uuid::parse(kBook);
      act.event.actor = kAccounts[n % 4];
      act.event.actor_name = "Agent " + std::to_string(n % 4);
      act.event.at = "2026-01-01T00:00:00+00:00";
      act.received_at = "2026-01-01T00:00:01+00:00";
      // The first act carries the whole book as a start; it is the one row for which the start
      // column in plain_view is true.
      if (n == 1) {
        act.event.action.value = pcv::Start{book};
      } else {
        pcv::Statement s;
        // Walks the points in turn and wraps round, so points gather several statements when there
        // are fewer points than acts. With 7 points, acts 2 and 9 would share point 2 but come
        // from accounts 2 and 1.
        s.target = points[n % points.size()];
        s.definition = pcv::vt_definition_json(book, s.target).value_or("");
        // Filled by position, so the values must follow the field order of the record. The actor
        // and name are copied from the event, which must be set first.
        s.record = {"C", "AGENT", "2026-01-01", "AG", "", act.event.actor, act.event.actor_name,
                    "2026-01-01T00:00:00+00:00", {}};
        act.event.action.value = std::move(s);
      }
      // Every act is stored with received = 1 and the fixture adds no outbox row, so the pending
      // count comes to 0 and nothing is listed as rejected.
      ok = db->execute("INSERT INTO cahier_vt_acts(id,project_id,cahier_id,payload,received) VALUES(?1,?2,?3,?4,1)",
                       act.event.id.to_string(), kProject, kBook, pcv::received_act_to_json(act))
               .has_value();
    }
    ok = ok && tx && tx->commit().has_value();
    if (!ok) std::fprintf(stderr, "fixture: %zu points\n", points.size());
  }
  ~Fixture() {
    // The connection is let go before the files are deleted. The error_code overload keeps a
    // failed removal from throwing out of the destructor.
    db.reset();
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path.string() + suffix, ec);
  }
};

// Starts from an explicit array because a default json value is null: an empty input must give [],
// which does not compare equal to null. The acts are borrowed through pointers and must outlive
// the call.
nlohmann::json values_of(std::span<const pcv::Received* const> acts) {
  nlohmann::json out = nlohmann::json::array();
  for (const pcv::Received* act : acts) out.push_back(pcv::received_act_to_value(*act));
  return out;
}

nlohmann::json values_of(const std::vector<pcv::PointState>& states) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& s : states) out.push_back(pcv::point_state_to_value(s));
  return out;
}

// A target without a definition keeps the key with a null value, so the object has the same keys
// for every operation. Key order here is irrelevant, since the json object sorts its keys.
nlohmann::json target_value(const pcv::CahierVt& book, pcv::Target target, std::string sheet, const pcv::Operation& op) {
  auto definition = pcv::vt_definition_json(book, target);
  return {{"applicable", op.applicable},
          {"definition", definition ? nlohmann::json(std::move(*definition)) : nlohmann::json(nullptr)},
          {"label", op.label},
          {"measure", op.value},
          {"sheet", std::move(sheet)},
          {"target", pcv::vt_target_to_value(target)},
          {"tolerance", op.tolerance}};
}

// The same answer as the view, built the plainest correct way: the book in one query, the acts in one query
// with what the outbox says of each (refused, and the code of a rejection), each act parsed once, then the same
// rules of the act log.
nlohmann::json plain_view(qv::database::Connection& db) {
  // Read and parsed again on each call, so this cost counts in the plain side's time.
  auto payload = db.query_row<std::string>("SELECT payload FROM cahiers_vt WHERE id=?1", kBook);
  auto book = pcv::cahier_vt_from_json(*payload);
  // The six column types must match the select list and the bindings of the loop below. A
  // 'superseded' act counts as refused but not as a rejection: it leaves the log without appearing
  // in rejectedEvents. The code comes from the outbox row with the highest sequence.
  auto rows = db.query_all<std::string, bool, bool, bool, std::optional<std::string>, bool>(
      "SELECT a.payload,a.received,"
      "EXISTS(SELECT 1 FROM sync_outbox o WHERE o.entity_id=a.id AND o.kind='cahier_vt_act' AND "
      "o.status IN('rejected','quarantined','superseded')),"
      "EXISTS(SELECT 1 FROM sync_outbox o WHERE o.entity_id=a.id AND o.kind='cahier_vt_act' AND "
      "o.status IN('rejected','quarantined')),"
      "(SELECT json_extract(o.receipt_json,'$.code') FROM sync_outbox o WHERE o.entity_id=a.id AND "
      "o.kind='cahier_vt_act' ORDER BY o.sequence DESC LIMIT 1),"
      "a.received=1 AND json_extract(a.payload,'$.event.action.type')='start' "
      "FROM cahier_vt_acts a WHERE a.cahier_id=?1 ORDER BY a.id",
      kBook);
  std::vector<pcv::Received> log;
  std::int64_t pending = 0;
  bool activated = false;
  nlohmann::json rejected = nlohmann::json::array();
  for (const auto& [text, received, refused, rejection, code, start] : *rows) {
    // Tested before refused acts are skipped, so a received start activates the book even if the
    // outbox refuses it.
    activated = activated || start;
    if (!received && !refused) ++pending;
    // Works on the raw json so the stored payload is kept as it is, with only the code added. A
    // rejection is also refused, so the act is listed here and then kept out of the log.
    if (rejection) {
      auto value = nlohmann::json::parse(text);
      value["rejectionCode"] = code ? nlohmann::json(*code) : nlohmann::json(nullptr);
      rejected.push_back(std::move(value));
    }
    if (refused) continue;
    log.push_back(*pcv::received_act_from_json(text));
  }
  nlohmann::json conflicts = nlohmann::json::array();
  for (const std::string& reserve : pcv::vt_changed_reserve_ids(log)) {
    // A single head means the reserve has one current version; two or more are a conflict,
    // reported with all its heads.
    const auto heads = pcv::vt_events_matching(log, reserve);
    if (heads.size() >= 2) conflicts.push_back({{"heads", values_of(heads)}, {"id", reserve}});
  }
  // Late acts are left out for exportPoints alone; points, events and the projected book use the
  // full log.
  std::vector<pcv::Received> export_log;
  for (const auto& act : log)
    if (!act.late) export_log.push_back(act);
  nlohmann::json events = nlohmann::json::array();
  for (const auto& act : pcv::index_vt_acts(log)) events.push_back(pcv::received_act_to_value(act));
  nlohmann::json issues = nlohmann::json::array();
  for (auto& line : pcv::vt_summary_lines(*book, log)) issues.push_back(std::move(line));
  nlohmann::json targets = nlohmann::json::array();
  std::size_t n = 0;
  for (const auto& fiche : book->fiches) {
    // n advances for every sheet, even one that yields no target, so the label gives the position
    // in the book: the third sheet is "F3".
    const std::string prefix = "F" + std::to_string(++n) + " \u00B7 " + fiche.identification;
    if (fiche.kind == "unit") {
      for (const auto& section : fiche.sections)
        for (const auto& op : section.operations) targets.push_back(target_value(*book, {fiche.id, "", op.id}, prefix, op));
    } else if (fiche.kind == "group" && fiche.generic_id) {
      // A group takes its operations from the first generic with the matching id and repeats them
      // for each installation: 3 installations of 10 operations give 30 targets, told apart by the
      // installation id.
      for (const auto& generic : book->generics) {
        if (generic.id != *fiche.generic_id) continue;
        for (const auto& installation : fiche.installations)
          for (const auto& section : generic.sections)
            for (const auto& op : section.operations)
              targets.push_back(target_value(*book, {fiche.id, installation.id, op.id},
                                             prefix + " \u00B7 " + installation.label, op));
        break;
      }
    }
  }
  return {{"activated", activated},
          {"assignments", values_of(pcv::vt_current_assignments(log))},
          {"enabled", !log.empty()},
          {"events", std::move(events)},
          {"exportPoints", values_of(pcv::vt_point_states(*book, export_log))},
          {"issues", std::move(issues)},
          {"pending", pending},
          {"points", values_of(pcv::vt_point_states(*book, log))},
          {"projected", pcv::cahier_vt_to_value(pcv::apply_vt_acts(*book, log))},
          {"rejectedEvents", std::move(rejected)},
          {"reserveConflicts", std::move(conflicts)},
          {"targets", std::move(targets)}};
}

// The fixture is built once, before the loop, so its inserts are not part of the times recorded.
void BM_CollaborationViewThousandActs(benchmark::State& st) {
  Fixture f;
  if (!f.ok) {
    st.SkipWithError("fixture");
    return;
  }
  qv::bench::SideBySide times;
  for (auto _ : st) {
    const auto t0 = qv::bench::SideBySide::clock::now();
    auto view = cv::cahier_vt_collaboration_view(*f.db, kBook, qv::system_clock());
    const auto t1 = qv::bench::SideBySide::clock::now();
    const nlohmann::json plain = plain_view(*f.db);
    const auto t2 = qv::bench::SideBySide::clock::now();
    // The comparison comes after t2, so neither side pays for it. The error test comes first
    // because *view may be read only on success.
    if (!view || *view != plain) {
      st.SkipWithError(view ? "the two views differ" : view.error().message().c_str());
      break;
    }
    times.add(t1 - t0, t2 - t1);
  }
  times.report(st, "view", "plain");
}
BENCHMARK(BM_CollaborationViewThousandActs)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(5));

}  // namespace

// Expands to main, which has to stand outside the anonymous namespace.
BENCHMARK_MAIN();
