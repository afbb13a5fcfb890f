// The decision on a change of a stored book: one table over a book alone and a shared one (a save, a trash, a
// restore; reserve edits made acts, pointages kept, an agent's sheet, the closing folded, the missions' check in
// its place), each row answering the refusal or what is written.

#include "protocol/cahier_vt/change.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "collaboration_support.hpp"
#include "protocol/cahier_vt/validation.hpp"

namespace unit_protocol_cahier_vt_change {
namespace {

using namespace qv::protocol::cahier_vt;
using namespace qv::protocol::cahier_vt::testing;
using std::chrono::system_clock;

// 2024-03-20T08:00:00Z
const system_clock::time_point kNow = system_clock::time_point(std::chrono::seconds(1'710'921'600));
// The same instant as kNow, in the form the decision writes: with the offset +00:00 and not the Z
// used by the dates the rows put in.
const std::string kNowText = "2024-03-20T08:00:00+00:00";
const std::string kGuardSentence = "Fiche confiée par une mission en cours.";

// A colleague's change of a reserve, as the log holds it.
Received colleague_change(unsigned n, std::string reserve_id, std::uint32_t number, std::string identification) {
  // The change carries the whole reserve and no parents, so two of them on one reserve are
  // concurrent. The number n becomes the id of the act, which is how a row can expect act_id(1) as
  // a parent.
  ReserveChange change;
  change.reserve = Reserve{std::move(reserve_id), number, std::move(identification), "", std::nullopt,
                           std::nullopt, {}};
  return received(event(n, kOther, act_of(std::move(change))));
}

// The fixture, its lift stamped as a lift acts carry it.
CahierVt base_book() {
  // The fixture is one object shared by all tests, so the stamp goes on a copy. The second reserve
  // must already have a lift, since the next line writes through it.
  CahierVt b = fixture_book();
  b.reserves[1].lift->signed_at = "2024-03-03T09:00:00Z";
  return b;
}

// With every completeness gap filled, so that it may close.
CahierVt complete_book() {
  // The gaps are filled by position and by key, so this follows the order of the sheets in
  // book.json. The last sheet is removed rather than filled, after the others have been reached by
  // index.
  CahierVt b = base_book();
  b.header.responsible.date = "2024-03-04";
  b.fiches[0].records["u2"].date = "2024-03-02";
  b.fiches[1].installations[1].name = "MARTIN";
  b.fiches[1].installations[1].date = "2024-03-02";
  b.fiches[2].material.resize(1);
  b.fiches[2].material[0].id = "m1";
  b.fiches.pop_back();
  return b;
}

// Everything a decision reads; a row changes what it needs. By default the manager saves the fixture,
// shared: a colleague changed reserve 1 and the platform holds it.
struct World {
  CahierVt stored = base_book();
  ChangeKind kind = ChangeKind::kSave;
  CahierVt proposed = base_book();  // a save's
  // An empty log makes the book one that is not shared; the rows for a book alone clear it.
  std::vector<Received> log = {colleague_change(1, "res-1", 1, "Câble remplacé")};
  // Left unset, the editor counts as having seen the whole log, so a reserve that differs from it
  // is an edit. Set to an empty list, the editor has seen no act, and a difference caused by the
  // log alone is no edit.
  std::optional<std::vector<std::string>> seen;
  // Whether acts made here are still waiting to be sent, which holds back a closing.
  bool pending = false;
  // Kept as text so that a row can give an id that is no UUID.
  std::string book_id = cahier_id().to_string();
  std::string actor = kManager;
  ProjectRole role = ProjectRole::kVtManager;
  bool guard_refuses = false;
  std::optional<CahierVt> guard_saw;  // the book the missions' check was shown
};

using Check = std::function<void(const ChangeDecision&, const World&)>;
// One case: `arrange` alters a fresh World, then the decision is either compared with a whole
// refusal or handed to a Check together with that World.
struct Row {
  std::string name;
  std::function<void(World&)> arrange;
  std::variant<ChangeRefusal, Check> expected;
};

}  // namespace
}  // namespace unit_protocol_cahier_vt_change

namespace qv::protocol::cahier_vt {
// GoogleTest finds this printer through the namespace of ChangeRefusal, which is why the test's
// own namespaces are closed around it. In an unnamed namespace elsewhere it would not be found and
// failures would print raw bytes.
void PrintTo(const ChangeRefusal& r, std::ostream* out) {
  *out << "{kind " << static_cast<int>(r.kind) << ", \"" << r.detail << "\", " << cahier_rule_code(r.rule)
       << (r.fault ? ", " + *r.fault : "") << "}";
}
}  // namespace qv::protocol::cahier_vt

namespace unit_protocol_cahier_vt_change {
namespace {

// Rule and fault stay at their defaults. The comparison covers the whole refusal, so these rows
// also require that neither is filled in.
ChangeRefusal refusal(ChangeRefusalKind kind, std::string detail = {}) { return {kind, std::move(detail), {}, {}}; }
// For a broken rule with no detail and no fault. The row on an invalid book builds its refusal by
// hand because it needs the fault too.
ChangeRefusal broken(CahierRule rule) { return {ChangeRefusalKind::kRule, {}, rule, {}}; }

void not_shared(World& w) { w.log.clear(); }
// Actor and role go together: changing one alone would describe a person who is in no other row.
void as_agent(World& w) {
  w.actor = kAgent;
  w.role = ProjectRole::kAgent;
}
// Adds a copy of a stored sheet under a new id and without an author, so the decision has to name
// one.
void agent_sheet(World& w) {
  Fiche own = normalised_fiche_copy(w.stored.fiches[2]);
  own.id = "f-agent";
  own.created_by.clear();
  w.proposed.fiches.push_back(own);
}
// Replaces both books, so it must run before any other change to them. Stored and proposed then
// differ by the state alone, and the closing is the one thing to judge.
void closes(World& w) {
  w.stored = complete_book();
  w.proposed = w.stored;
  w.proposed.state = "closed";
}
// The editor shows reserve 1 as the log leaves it.
void as_the_log_leaves_it(World& w) { w.proposed.reserves[0].identification = "Câble remplacé"; }
// A colleague lifted reserve 1 through the log, and the editor shows it so.
void colleague_lifts(World& w) {
  // Same act id and same text as the default log, with a lift added before it replaces the log.
  // The proposed reserve gets both changes, so the save itself has nothing to record. Call it
  // after closes(), which would overwrite the proposed book.
  Received change = colleague_change(1, "res-1", 1, "Câble remplacé");
  std::get<ReserveChange>(change.event.action.value).reserve.lift = lift_by(kOther);
  w.log = {change};
  as_the_log_leaves_it(w);
  w.proposed.reserves[0].lift = lift_by(kOther);
}

// A wrong count is reported without stopping, so an empty static act is returned instead of
// reading the front of an empty list. The reference otherwise points into the decision.
const Received& only_act(const ChangeDecision& d) {
  static const Received none;
  EXPECT_EQ(d.acts.size(), 1u);
  return d.acts.empty() ? none : d.acts.front();
}
// The reference points into the act, which must outlive it; an act of another type is reported and
// answered with an empty change.
const ReserveChange& change_of(const Received& act) {
  static const ReserveChange none;
  const auto* change = action_as<ReserveChange>(act);
  EXPECT_NE(change, nullptr);
  return change ? *change : none;
}

TEST(CahierVtChange, EachRowAnswersItsRefusalOrWhatIsWritten) {
  const std::vector<Row> rows = {
      // A book alone.
      {"a book alone takes the editor's reserves",
       [](World& w) {
         // Without a log there is nothing to merge with, so the reserve edit goes straight into
         // the book and no act is made.
         not_shared(w);
         w.proposed.reserves[0].identification = "Câble neuf";
       },
       Check([](const ChangeDecision& d, const World&) {
         EXPECT_TRUE(d.acts.empty());
         EXPECT_EQ(d.book.reserves[0].identification, "Câble neuf");
         EXPECT_FALSE(d.stored_override);
         EXPECT_TRUE(d.replicate);
         EXPECT_EQ(d.book.updated_at, kNowText);
       })},
      {"an unchanged book is stamped and not sent again", not_shared,
       Check([](const ChangeDecision& d, const World& w) {
         EXPECT_FALSE(d.replicate);
         EXPECT_EQ(d.book.updated_at, kNowText);
         // Sets the date back on a copy, so that the comparison covers everything except the
         // stamp. The stamp alone does not count as a change to send.
         CahierVt restamped = d.book;
         restamped.updated_at = w.stored.updated_at;
         EXPECT_EQ(restamped, w.stored);
       })},
      {"an agent's new sheet is the agent's",
       [](World& w) {
         not_shared(w);
         as_agent(w);
         agent_sheet(w);
       },
       Check([](const ChangeDecision& d, const World&) {
         EXPECT_EQ(d.book.fiches.back().created_by, kAgent);
         // This save is made by another agent, and the sheet keeps "agent-1": attribution concerns
         // new sheets.
         EXPECT_EQ(d.book.fiches[1].created_by, "agent-1");  // a known sheet keeps its author
       })},
      {"only a new sheet without an author becomes the actor's",
       [](World& w) {
         not_shared(w);
         // The author is cleared on both sides, so the sheet is a known one stored without an
         // author and not one whose author the save removes.
         w.stored.fiches[0].created_by.clear();
         w.proposed.fiches[0].created_by.clear();
         // Two new sheets are appended, first the one without an author and then the one by
         // "agent-1". The checks below count from the end of the list and depend on that order.
         for (const char* author : {"", "agent-1"}) {
           Fiche sheet = normalised_fiche_copy(w.stored.fiches[2]);
           sheet.id = std::string("f-new-") + (*author ? author : "blank");
           sheet.created_by = author;
           w.proposed.fiches.push_back(sheet);
         }
       },
       Check([](const ChangeDecision& d, const World& w) {
         ASSERT_EQ(d.book.fiches.size(), w.proposed.fiches.size());
         EXPECT_EQ(d.book.fiches.rbegin()[1].created_by, kManager);
         EXPECT_EQ(d.book.fiches.back().created_by, "agent-1");  // handed in with its author
         EXPECT_EQ(d.book.fiches[0].created_by, "");            // stored without one
         EXPECT_EQ(d.book.generics, w.stored.generics);
       })},
      {"a book the validation refuses, with its sentence",
       [](World& w) {
         not_shared(w);
         w.proposed.created_at = "x";
       },
       ChangeRefusal{ChangeRefusalKind::kRule, {}, CahierRule::kInvalid,
                     validate_cahier_vt([] {
                       // The expected sentence comes from validating the same book here. The date
                       // is set to kNowText because the decision stamps the book, and both sides
                       // must describe the same content.
                       CahierVt b = base_book();
                       b.created_at = "x";
                       b.updated_at = kNowText;
                       return b;
                     }())}},
      {"an agent outside the agent's part",
       [](World& w) {
         not_shared(w);
         as_agent(w);
         w.proposed.header.indice = "Z";
       },
       broken(CahierRule::kManagerRequired)},
      {"the missions' check comes before the change rules",
       [](World& w) {
         // The same forbidden edit as in the row above, but the missions also refuse. On a book
         // alone theirs is the answer given; on a shared book an agent is judged first, as a later
         // row shows.
         not_shared(w);
         as_agent(w);
         w.proposed.header.indice = "Z";
         w.guard_refuses = true;
       },
       refusal(ChangeRefusalKind::kMissions, kGuardSentence)},

      // A shared book: reserves.
      {"a reserve edit becomes an act and the stored reserves stay",
       [](World& w) {
         // The first reserve is brought level with the log, otherwise the stored text would count
         // as a second edit and only_act would fail.
         as_the_log_leaves_it(w);
         w.proposed.reserves[1].identification = "Gaine réparée";
       },
       Check([](const ChangeDecision& d, const World& w) {
         const Received& act = only_act(d);
         // The ids handed out by the test start at 100, so this is the first one taken.
         EXPECT_EQ(act.event.id, act_id(100));
         EXPECT_EQ(act.event.cahier_id, cahier_id());
         EXPECT_EQ(act.event.actor, kManager);
         EXPECT_EQ(act.event.actor_name, "Marie GESTION");
         EXPECT_EQ(act.event.at, kNowText);
         EXPECT_FALSE(act.late);
         const ReserveChange& change = change_of(act);
         EXPECT_EQ(change.reserve.identification, "Gaine réparée");
         EXPECT_FALSE(change.deleted);
         // The log holds no change of the second reserve, so the act follows none.
         EXPECT_TRUE(change.parents.empty());
         EXPECT_EQ(d.book.reserves, w.stored.reserves);
         ASSERT_TRUE(w.guard_saw);
         EXPECT_EQ(w.guard_saw->reserves, w.stored.reserves);  // the missions see what is stored
         EXPECT_FALSE(d.stored_override);
       })},
      {"an edit over a colleague's change names it as its parent",
       [](World& w) { w.proposed.reserves[0].identification = "Câble refait"; },
       Check([](const ChangeDecision& d, const World&) {
         EXPECT_EQ(change_of(only_act(d)).parents, std::vector<ActId>{act_id(1)});
       })},
      {"a reserve removed is deleted as the log leaves it",
       [](World& w) { w.proposed.reserves.erase(w.proposed.reserves.begin()); },
       Check([](const ChangeDecision& d, const World&) {
         // The act carries the reserve as the colleague left it, "Câble remplacé", and not the
         // stored text, which is older than the log.
         const ReserveChange& change = change_of(only_act(d));
         EXPECT_TRUE(change.deleted);
         EXPECT_EQ(change.reserve.identification, "Câble remplacé");
       })},
      {"reserves shown as the log leaves them record nothing", as_the_log_leaves_it,
       Check([](const ChangeDecision& d, const World&) {
         EXPECT_TRUE(d.acts.empty());
         EXPECT_FALSE(d.replicate);
       })},
      {"the stored reserve handed back over a change seen is an edit", [](World&) {},
       Check([](const ChangeDecision& d, const World&) {
         // Nothing is arranged: the proposed reserve still has the stored text while the log says
         // "Câble remplacé". With `seen` unset this is a choice to go back, and it is recorded.
         EXPECT_EQ(change_of(only_act(d)).reserve.identification, "Câble abîmé");
       })},
      {"a change the editor had not seen is left as it is", [](World& w) { w.seen.emplace(); },
       Check([](const ChangeDecision& d, const World&) { EXPECT_TRUE(d.acts.empty()); })},
      {"an agent deletes no reserve",
       [](World& w) {
         // The first reserve matches the log, so the removal of the last one is the sole thing the
         // agent can be refused for.
         as_agent(w);
         as_the_log_leaves_it(w);
         w.proposed.reserves.pop_back();
       },
       refusal(ChangeRefusalKind::kReserveAct, "vt_manager_required")},
      {"a closed book takes no reserve edit",
       [](World& w) {
         // The proposed book is copied after the state is set, so both are closed and the save is
         // no closing.
         w.stored.state = "closed";
         w.proposed = w.stored;
         as_the_log_leaves_it(w);
         w.proposed.reserves[1].identification = "Gaine refaite";
       },
       refusal(ChangeRefusalKind::kReserveAct, "vt_closed")},
      {"an act cannot name a book whose id is no UUID",
       [](World& w) {
         // The reserve edit calls for an act, and an act holds the id of its book as a UUID.
         w.book_id = "12-A";
         w.proposed.reserves[0].identification = "Câble refait";
       },
       refusal(ChangeRefusalKind::kInvalidBookId)},
      // A trash and a restore: the stored book as its log leaves it, its trash mark set now or taken off.
      {"a trash records no act",
       [](World& w) {
         // The organisation manager may trash a book created by someone else; the next row shows
         // the VT manager being refused for it.
         w.role = ProjectRole::kOrganisationManager;
         w.kind = ChangeKind::kTrash;
         w.proposed.header.indice = "Z";  // a trash hands in no book
       },
       Check([](const ChangeDecision& d, const World& w) {
         // The stored reserves differ from the log here, yet no act comes of it, since a trash
         // compares no proposed book.
         EXPECT_TRUE(d.acts.empty());
         EXPECT_EQ(d.book.trashed_at, kNowText);
         EXPECT_EQ(d.book.updated_at, kNowText);
         EXPECT_EQ(d.book.reserves, w.stored.reserves);  // the colleague's change stays in its act
         EXPECT_EQ(d.book.header, w.stored.header);
         EXPECT_TRUE(d.replicate);
       })},
      {"a trash by a VT manager who did not create the book",
       [](World& w) { w.kind = ChangeKind::kTrash; }, broken(CahierRule::kCreatorRequired)},
      {"a restore takes the mark off the stored book",
       [](World& w) {
         w.role = ProjectRole::kOrganisationManager;
         w.kind = ChangeKind::kRestore;
         // One day before kNow, well within the time allowed for a restore.
         w.stored.trashed_at = "2024-03-19T08:00:00Z";
       },
       Check([](const ChangeDecision& d, const World& w) {
         EXPECT_TRUE(d.acts.empty());
         EXPECT_EQ(d.book.trashed_at, std::nullopt);
         EXPECT_EQ(d.book.updated_at, kNowText);
         EXPECT_EQ(d.book.reserves, w.stored.reserves);
         EXPECT_TRUE(d.replicate);
       })},
      {"a restore 30 days after the trash",
       [](World& w) {
         w.role = ProjectRole::kOrganisationManager;
         w.kind = ChangeKind::kRestore;
         // Exactly 30 days before kNow: ten days to 29 February in a leap year, then twenty in
         // March. The limit itself is already too late.
         w.stored.trashed_at = "2024-02-19T08:00:00Z";
       },
       broken(CahierRule::kTrashExpired)},
      {"a save of a book in the trash",
       [](World& w) {
         not_shared(w);
         w.stored.trashed_at = "2024-03-19T08:00:00Z";
         // Copied after the trash mark is set, so the edited header is the one difference and the
         // save does not also take the mark off.
         w.proposed = w.stored;
         w.proposed.header.indice = "Z";
       },
       broken(CahierRule::kTrashed)},

      {"a lift on a closed shared book is a late act",
       [](World& w) {
         w.stored.state = "closed";
         w.proposed = w.stored;
         as_the_log_leaves_it(w);
         // A lift is still accepted once the book is closed, unlike the change of text refused in
         // an earlier row, and the act is marked late.
         w.proposed.reserves[0].lift = lift_by(kManager);
       },
       Check([](const ChangeDecision& d, const World& w) {
         const Received& act = only_act(d);
         EXPECT_TRUE(act.late);
         EXPECT_EQ(change_of(act).reserve.lift, lift_by(kManager));
         EXPECT_EQ(d.book.reserves, w.stored.reserves);
         EXPECT_FALSE(d.stored_override);
       })},
      {"an agent's save over a colleague's lift",
       [](World& w) {
         // The lift was signed by someone else, but it matches the log, so it is not taken as the
         // agent's own and nothing is refused.
         as_agent(w);
         colleague_lifts(w);
       },
       Check([](const ChangeDecision& d, const World&) { EXPECT_TRUE(d.acts.empty()); })},

      // A shared book: pointages and the agent's part.
      {"a changed pointage is refused",
       [](World& w) { w.proposed.fiches[0].records["x"] = Record{"C", "", "", "", "", "", "", "", std::nullopt}; },
       refusal(ChangeRefusalKind::kSharedPointages)},
      {"the pointages come before the missions' check",
       [](World& w) {
         // Both the pointages and the missions would refuse this save; the answer shows which is
         // judged first.
         w.proposed.fiches[0].records["x"] = Record{"C", "", "", "", "", "", "", "", std::nullopt};
         w.guard_refuses = true;
       },
       refusal(ChangeRefusalKind::kSharedPointages)},
      {"a new installation row without cells is no pointage",
       [](World& w) {
         // The new row has an id and a label but no cell, so it is part of the sheet's layout and
         // is written into the book directly. The next row adds one cell and is refused.
         as_the_log_leaves_it(w);
         Installation row;
         row.id = "row-new";
         row.label = "C9";
         w.proposed.fiches[1].installations.push_back(row);
       },
       Check([](const ChangeDecision& d, const World&) {
         EXPECT_TRUE(d.acts.empty());
         EXPECT_EQ(d.book.fiches[1].installations.back().id, "row-new");
       })},
      {"a new installation row with a cell is one",
       [](World& w) {
         Installation row;
         row.id = "row-new";
         row.label = "C9";
         row.cells["op-a"] = "C";
         w.proposed.fiches[1].installations.push_back(row);
       },
       refusal(ChangeRefusalKind::kSharedPointages)},
      {"an agent's new sheet on a shared book is the agent's",
       [](World& w) {
         as_agent(w);
         as_the_log_leaves_it(w);
         agent_sheet(w);
       },
       Check([](const ChangeDecision& d, const World&) {
         EXPECT_TRUE(d.acts.empty());
         EXPECT_EQ(d.book.fiches.back().created_by, kAgent);
       })},
      {"an agent is judged before the missions' check on a shared book",
       [](World& w) {
         // Rule and missions both refuse here, and the agent's rule answers, the reverse of the
         // order on a book alone.
         as_agent(w);
         as_the_log_leaves_it(w);
         w.proposed.header.indice = "Z";
         w.guard_refuses = true;
       },
       broken(CahierRule::kManagerRequired)},

      // A shared book: the closing.
      {"the closing folds the log into what is stored",
       [](World& w) {
         closes(w);
         as_the_log_leaves_it(w);
       },
       Check([](const ChangeDecision& d, const World& w) {
         // A closing gives two books. The one sent keeps the stored reserves, since its readers
         // have the log; the one kept here has the log folded in.
         EXPECT_TRUE(d.acts.empty());
         EXPECT_EQ(d.book.state, "closed");
         EXPECT_EQ(d.book.reserves, w.stored.reserves);
         ASSERT_TRUE(d.stored_override);
         EXPECT_EQ(d.stored_override->state, "closed");
         EXPECT_EQ(d.stored_override->reserves[0].identification, "Câble remplacé");
         EXPECT_EQ(d.stored_override->updated_at, kNowText);
         EXPECT_TRUE(d.replicate);
       })},
      {"the closing folds the pointages the log retained into what is stored",
       [](World& w) {
         // Three acts in a chain: act 10 assigns the sheet, act 11 states a pointage, act 12
         // transmits act 11 under assignment 10. closes() comes first because the statement is
         // built on the stored book. No reserve changes in this log, so the proposed ones need no
         // adjusting.
         closes(w);
         w.log = {received(event(10, kManager, act_of(Assign{Lot{"f-unit", std::nullopt, kAgent, "Paul DURAND"}, {}}))),
                  received(event(11, kAgent, act_of(statement_on(w.stored, kUnitU3, kAgent)))),
                  received(event(12, kAgent, act_of(Transmit{act_id(10), {act_id(11)}})))};
       },
       Check([](const ChangeDecision& d, const World& w) {
         ASSERT_TRUE(d.stored_override);
         // The pointage of "u3" reaches the stored book through the fold, while the book sent
         // keeps its records as they were.
         EXPECT_EQ(d.stored_override->fiches[0].records.at("u3").signed_by, kAgent);
         EXPECT_EQ(d.book.fiches[0].records, w.stored.fiches[0].records);
       })},
      {"the closing waits for the acts made here",
       [](World& w) {
         closes(w);
         as_the_log_leaves_it(w);
         w.pending = true;
       },
       refusal(ChangeRefusalKind::kSharedClosing)},
      {"the closing waits for concurrent changes to be settled",
       [](World& w) {
         closes(w);
         w.seen.emplace();  // the editor shows the stored reserves and records nothing
         // Both changes carry the same text and neither names the other as its parent, so they
         // remain concurrent and hold back the closing even though they agree.
         w.log.push_back(colleague_change(2, "res-1", 1, "Câble remplacé"));
       },
       refusal(ChangeRefusalKind::kSharedClosing)},
      {"the closing comes before the missions' check",
       [](World& w) {
         closes(w);
         as_the_log_leaves_it(w);
         w.pending = true;
         w.guard_refuses = true;
       },
       refusal(ChangeRefusalKind::kSharedClosing)},
      {"a colleague's lift in the log is no forgery at the closing",
       [](World& w) {
         // This order matters, since closes() replaces the proposed book that colleague_lifts()
         // then edits.
         closes(w);
         colleague_lifts(w);
       },
       Check([](const ChangeDecision& d, const World&) {
         EXPECT_TRUE(d.acts.empty());
         ASSERT_TRUE(d.stored_override);
         EXPECT_EQ(d.stored_override->reserves[0].lift, lift_by(kOther));
         EXPECT_EQ(d.book.reserves[0].lift, std::nullopt);
       })},
      {"the closing waits for the acts made here from preparation too",
       [](World& w) {
         // The stored book is also incomplete, but the waiting acts are what the refusal names.
         w.stored.state = "preparation";
         w.proposed = w.stored;
         w.proposed.state = "closed";
         as_the_log_leaves_it(w);
         w.pending = true;
       },
       refusal(ChangeRefusalKind::kSharedClosing)},
      {"the closing is judged on the book folded",
       [](World& w) {
         // The stored book is the plain fixture with its gaps. Nothing is waiting and nothing is
         // concurrent, so the closing gets as far as the check for completeness.
         w.proposed.state = "closed";
         as_the_log_leaves_it(w);
       },
       broken(CahierRule::kIncomplete)},
      {"the missions' check of a closing",
       [](World& w) {
         closes(w);
         as_the_log_leaves_it(w);
         w.guard_refuses = true;
       },
       refusal(ChangeRefusalKind::kMissions, kGuardSentence)},
  };

  // Each row starts from a new World and a new id counter, so no row depends on those before it.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    World w;
    row.arrange(w);
    const MissionSignedItems signed_items;
    // Notes the book it is shown before answering, so that a Check can compare it even when the
    // missions accept.
    const ChangeGuard guard = [&w](const CahierVt&, const CahierVt& next) -> std::optional<std::string> {
      w.guard_saw = next;
      if (w.guard_refuses) return kGuardSentence;
      return std::nullopt;
    };
    // Starts well above the ids used in the logs, which keeps a new act from sharing an id with
    // one already there.
    unsigned next_id = 100;
    const std::function<ActId()> new_act_id = [&next_id] { return act_id(next_id++); };
    const auto decided = decide_change({.book_id = w.book_id,
                                        .stored = w.stored,
                                        .kind = w.kind,
                                        .proposed = w.kind == ChangeKind::kSave ? &w.proposed : nullptr,
                                        .log = w.log,
                                        .seen = w.seen,
                                        .pending_acts = w.pending,
                                        .actor = w.actor,
                                        .actor_name = name_of(w.actor),
                                        .role = w.role,
                                        .now = kNow,
                                        .signed_items = signed_items,
                                        .missions = guard,
                                        .new_act_id = new_act_id});
    // A row that expects a refusal compares all of it; one that expects a decision first makes
    // sure there is one. Failures here do not stop the loop, so the rows after it still run.
    if (const auto* refused = std::get_if<ChangeRefusal>(&row.expected)) {
      if (decided) ADD_FAILURE() << "accepted";
      else EXPECT_EQ(decided.error(), *refused) << decided.error().detail;
    } else if (!decided) {
      ADD_FAILURE() << "refused: " << decided.error().detail;
    } else {
      // The World is passed as the call left it, with `guard_saw` filled in if the missions were
      // asked.
      std::get<Check>(row.expected)(*decided, w);
    }
  }
}

}  // namespace
}  // namespace unit_protocol_cahier_vt_change
