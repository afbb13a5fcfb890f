// The collaboration rules: the canonical digest, the shape check, one row per refusal code, the review
// of a point, and the fold and summaries against golden fixtures.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "collaboration_support.hpp"
#include "domain/encoding.hpp"
#include "protocol/cahier_vt/counts.hpp"
#include "database/sync/outbox.hpp"
#include "protocol/validity.hpp"

namespace unit_protocol_cahier_vt_collaboration {
namespace {

using namespace qv::protocol::cahier_vt;
using namespace qv::protocol::cahier_vt::testing;

// The path hangs on QV_SOURCE_DIR and not on the working directory, so a golden written by
// expect_golden lands where read_file looks for it.
std::string fixture_path(const std::string& name) {
  return std::string(QV_SOURCE_DIR) + "/tests/fixtures/cahier_vt/" + name;
}

// A file that cannot be opened gives empty text and no error here. The failure then shows later,
// for instance as a mismatch in expect_golden.
std::string read_file(const std::string& name) {
  std::ifstream in(fixture_path(name));
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A golden file: compared, or written afresh when QV_WRITE_GOLDEN is set (then reviewed by hand).
void expect_golden(const std::string& name, const std::string& got) {
  // Only the presence of the variable counts, so setting it to 0 also turns writing on. Nothing is
  // compared in that mode, and the golden checks of the run cannot fail.
  if (std::getenv("QV_WRITE_GOLDEN")) {
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the golden log test reads the same file back.
    std::ofstream(fixture_path(name)) << got;
    return;
  }
  EXPECT_EQ(got, read_file(name)) << name;
}

// Pins two layers apart, the canonical text and the digest taken over it. When both fail the text
// format has moved; when only the second fails the hashing has.
TEST(CahierVtDefinition, TheExampleDigestIsExact) {
  CahierVt book;
  Fiche f;
  f.id = "F1";
  f.kind = "unit";
  f.identification = "Signal S12";
  f.template_ = 3;
  // Operation is filled by position. The two true flags are the "value" and "applicable" of the
  // expected text, the empty string is the tolerance and the last false is "added".
  f.sections.push_back(Section{"Titre", {Operation{"op1", "Aspect", true, true, "", false}}});
  book.fiches.push_back(f);
  const Target t{"F1", "", "op1"};
  // The text holds the fiche's id, identification and template number, a null for this unit
  // target, then the operation. Key order and the lack of spaces matter, since the digest covers
  // these exact characters. The section title "Titre" is not in it.
  EXPECT_EQ(vt_definition_text(book, t),
            R"(["F1","Signal S12",3,null,{"id":"op1","label":"Aspect","value":true,"applicable":true,"tolerance":"","added":false}])");
  // Statements store this digest. A change of format would give the same operation another digest,
  // and vt_point_states would then send statements already stored to review as changed.
  EXPECT_EQ(vt_definition_json(book, t), "4cb3ba772cf997af40f68e7addd64f7d2e674a15b4e69bd9d258e97bcc1643c3");
  // A section added before the operation keeps the digest; a unit target with an installation is absent.
  CahierVt moved = book;
  // The operation moves from section 0 to section 1. Neither its position nor a section title
  // enters the digested text, so statements on it stay current when the book is rearranged.
  moved.fiches[0].sections.insert(moved.fiches[0].sections.begin(), Section{"Avant", {Operation{"op0", "X"}}});
  EXPECT_EQ(vt_definition_json(moved, t), vt_definition_json(book, t));
  EXPECT_FALSE(vt_definition_json(book, Target{"F1", "row", "op1"}));
  // Only the first fiche of an id decides.
  CahierVt twice = book;
  // The blank fiche placed in front takes the id F1 with another kind. The lookup stops there,
  // finds no op1 and does not go on to the unit fiche behind it, so the point counts as absent.
  twice.fiches.insert(twice.fiches.begin(), Fiche{});
  twice.fiches[0].id = "F1";
  twice.fiches[0].kind = "releve";
  EXPECT_FALSE(vt_definition_json(twice, t));
}

TEST(CahierVtDefinition, GroupPointsFollowTheirInstallationLabel) {
  const CahierVt& book = fixture_book();
  // Checked before use, because an absent digest here would let the inequality below pass on any
  // digest at all.
  auto before = vt_definition_json(book, kGroupRow1OpA);
  ASSERT_TRUE(before);
  CahierVt renamed = book;
  // The id row-1 stays and only the label changes, so the target is still found but its digest
  // differs. A statement made under the old label is therefore no longer current.
  renamed.fiches[1].installations[0].label = "C1 bis";
  EXPECT_NE(vt_definition_json(renamed, kGroupRow1OpA), before);
  // A target that does not resolve gives no digest at all, so callers have to handle the empty
  // optional and cannot take it for the digest of an empty point.
  EXPECT_FALSE(vt_definition_json(book, Target{"f-rel", "", "u1"}));
  EXPECT_FALSE(vt_definition_json(book, Target{"f-group", "row-9", "op-a"}));
}

// The rows spoil a copy of one valid event or swap its action for another kind, then compare the
// verdict with the one expected. Limits come in pairs, such as 64 accepted and 65 refused.
TEST(CahierVtShape, RulesOfTheTable) {
  const CahierVt& book = fixture_book();
  const Event good = event(10, kAgent, act_of(statement_on(book, kUnitU3, kAgent)));
  // If the base event failed, the rows that expect a refusal would pass whatever their change did.
  ASSERT_TRUE(validate_vt_act_shape(good));
  struct Row {
    std::string name;
    std::function<void(Event&)> change;
    bool ok;
  };
  // Gives a reference into the event, so rows edit the statement in place. std::get throws when
  // the action holds another kind, so this is for rows that keep the base statement.
  auto st = [](Event& e) -> Statement& { return std::get<Statement>(e.action.value); };
  // Replaces the whole action, leaving the actor, the id and the time of the base event. The
  // payload is copied into the closure, as the row runs long after the call that built it.
  auto with = [](auto payload) { return [payload](Event& e) { e.action = act_of(payload); }; };
  const std::vector<Row> rows = {
      {"actor as urn", [](Event& e) { e.actor = "urn:uuid:" + kAgent; }, false},  // signedBy then differs
      {"actor braced with signer alike",
       [&](Event& e) {
         // The actor and the signer change together because they are compared as text. With the
         // braces on both sides the act passes, whereas the urn row above changes the actor alone
         // and fails.
         e.actor = "{" + kAgent + "}";
         st(e).record.signed_by = e.actor;
       },
       true},
      {"actorName 300 bytes", [](Event& e) { e.actor_name = std::string(300, 'a'); }, true},
      {"actorName 301 bytes", [](Event& e) { e.actor_name = std::string(301, 'a'); }, false},
      {"actorName of no-break spaces", [](Event& e) { e.actor_name = "\u00a0\t "; }, false},
      {"actorName with NUL", [](Event& e) { e.actor_name = std::string("a\0b", 3); }, false},
      {"NA without name, visa, date",
       [&](Event& e) {
         // "NA" removes the need for a name, a visa and a date, and for nothing else: the signer,
         // the signed name and the signing time stay as statement_on set them.
         auto& r = st(e).record;
         r.value = "NA";
         r.name = r.visa = r.date = "";
       },
       true},
      {"na in lower case", [&](Event& e) { st(e).record.value = "na"; }, false},
      {"NC", [&](Event& e) { st(e).record.value = "NC"; }, true},
      {"C without name", [&](Event& e) { st(e).record.name = " "; }, false},
      {"C without visa", [&](Event& e) { st(e).record.visa = ""; }, false},
      {"C dated 30 February", [&](Event& e) { st(e).record.date = "2024-02-30"; }, false},
      {"R without reserveId", [&](Event& e) { st(e).record.value = "R"; }, false},
      {"C with a reserveId", [&](Event& e) { st(e).reserve_id = "res-1"; }, false},
      {"signer in upper case", [&](Event& e) { st(e).record.signed_by = "2222222A-2222-2222-2222-222222222222"; }, false},
      {"definition in upper case", [&](Event& e) { st(e).definition = std::string(64, 'A'); }, true},
      {"definition of 63", [&](Event& e) { st(e).definition = std::string(63, 'a'); }, false},
      {"bare PNG prefix", [&](Event& e) { st(e).signature = "data:image/png;base64,"; }, true},
      {"JPEG", [&](Event& e) { st(e).signature = "data:image/jpeg;base64,AAAA"; }, false},
      {"signature 40001 bytes",
       [&](Event& e) { st(e).signature = "data:image/png;base64," + std::string(40001 - 22, 'A'); }, false},
      {"supersedes twice", [&](Event& e) { st(e).supersedes = {act_id(1), act_id(1)}; }, false},
      {"supersedes nil", [&](Event& e) { st(e).supersedes = {ActId{}}; }, false},
      {"fiche of 64", [&](Event& e) { st(e).target.fiche = std::string(64, 'f'); }, true},
      {"fiche of 65", [&](Event& e) { st(e).target.fiche = std::string(65, 'f'); }, false},
      {"installation of 64", [&](Event& e) { st(e).target.installation = std::string(64, 'i'); }, true},
      {"installation of 65", [&](Event& e) { st(e).target.installation = std::string(65, 'i'); }, false},
      {"operation of 64", [&](Event& e) { st(e).target.operation = std::string(64, 'o'); }, true},
      {"operation of 65", [&](Event& e) { st(e).target.operation = std::string(65, 'o'); }, false},
      {"blank operation", [&](Event& e) { st(e).target.operation = "  "; }, false},
      {"lifted reserve set", [&](Event& e) { st(e).record.lifted_reserve = 1; }, false},
      {"decide retaining outside its candidates",
       [](Event& e) {
         // Decide is filled by position: target, candidates, retained statement, definition,
         // replaced decisions, reason. Here act 2 is retained while act 1 is the sole candidate,
         // which the shape check can refuse without any log.
         Decide d{kUnitU3, {act_id(1)}, act_id(2), std::nullopt, {}, "motif"};
         e.action = act_of(d);
       },
       false},
      {"decide without definition",
       [](Event& e) { e.action = act_of(Decide{kUnitU3, {act_id(1)}, act_id(1), std::nullopt, {}, "motif"}); }, true},
      {"reserve change with 7 photos",
       [](Event& e) {
         // Reserve is filled by position: id, number, identification, observations, one field left
         // empty, lift and photos. Seven photos are one more than the six allowed.
         ReserveChange c;
         c.reserve = Reserve{"res-9", 9, "ident", "", {}, {}, std::vector<PhotoRef>(7, PhotoRef{"p", "n"})};
         e.action = act_of(c);
       },
       false},
      {"lift with empty date",
       [](Event& e) {
         ReserveChange c;
         c.reserve = Reserve{"res-9", 9, "ident", "", {}, lift_by(kAgent), {}};
         // The day of a lift may stay blank, but the signing time that the next row empties may
         // not.
         c.reserve.lift->date = "";
         e.action = act_of(c);
       },
       true},
      {"lift without signedAt",
       [](Event& e) {
         ReserveChange c;
         c.reserve = Reserve{"res-9", 9, "ident", "", {}, lift_by(kAgent), {}};
         c.reserve.lift->signed_at = "";
         e.action = act_of(c);
       },
       false},
      {"reason of 2001", [](Event& e) {
         // 2001 characters are one past the limit for a reason. The reason may also be empty here,
         // since other rows send reserve changes without one and pass or fail on something else.
         ReserveChange c;
         c.reserve = Reserve{"res-9", 9, "ident", "", {}, {}, {}};
         c.reason = std::string(2001, 'r');
         e.action = act_of(c);
       },
       false},
      {"withdraw with a reason of 2000", with(Withdraw{act_id(1), std::string(2000, 'r')}), true},
      {"withdraw with a reason of 2001", with(Withdraw{act_id(1), std::string(2001, 'r')}), false},
      {"withdraw of no statement", with(Withdraw{ActId{}, "motif"}), false},
      {"withdraw without reason", with(Withdraw{act_id(1), " "}), false},
      {"decide with a reason of 2000",
       with(Decide{kUnitU3, {act_id(1)}, act_id(1), std::nullopt, {}, std::string(2000, 'r')}), true},
      {"decide with a reason of 2001",
       with(Decide{kUnitU3, {act_id(1)}, act_id(1), std::nullopt, {}, std::string(2001, 'r')}), false},
      {"assign a fiche of 64", with(Assign{Lot{std::string(64, 'f'), "row-1", kAgent, "Paul DURAND"}, {}}), true},
      {"assign a fiche of 65", with(Assign{Lot{std::string(65, 'f'), "row-1", kAgent, "Paul DURAND"}, {}}), false},
      {"assign an installation of 64",
       with(Assign{Lot{"f-group", std::string(64, 'i'), kAgent, "Paul DURAND"}, {}}), true},
      {"assign an installation of 65",
       with(Assign{Lot{"f-group", std::string(65, 'i'), kAgent, "Paul DURAND"}, {}}), false},
      {"assign to a name of 300", with(Assign{Lot{"f-unit", std::nullopt, kAgent, std::string(300, 'n')}, {}}), true},
      {"assign to a name of 301", with(Assign{Lot{"f-unit", std::nullopt, kAgent, std::string(301, 'n')}, {}}),
       false},
      {"transmit", with(Transmit{act_id(1), {act_id(2)}}), true},
      {"transmit of no assignment", with(Transmit{ActId{}, {act_id(2)}}), false},
      {"transmit a statement twice", with(Transmit{act_id(1), {act_id(2), act_id(2)}}), false},
      {"take over with a reason of 2000", with(TakeOver{act_id(1), {act_id(2)}, std::string(2000, 'r')}), true},
      {"take over with a reason of 2001", with(TakeOver{act_id(1), {act_id(2)}, std::string(2001, 'r')}), false},
  };
  // A fresh copy of the base for each row keeps one change from leaking into the next. EXPECT
  // rather than ASSERT lets a run report all the failing rows.
  for (const auto& row : rows) {
    Event e = good;
    row.change(e);
    EXPECT_EQ(validate_vt_act_shape(e), row.ok) << row.name;
  }
}

// Every text limit of a statement and of a reserve change on both sides: the last accepted length, then the
// first refused one.
TEST(CahierVtShape, EveryTextLimitOnBothSides) {
  const CahierVt& book = fixture_book();
  const Event statement = event(10, kAgent, act_of(statement_on(book, kUnitU3, kAgent)));
  ReserveChange change;
  // The base change carries a lift and one photo so that the setters below can reach reserve.lift
  // and photos[0]. Without them those setters would touch an empty optional or an empty vector.
  change.reserve = Reserve{"res-9", 9, "ident", "", {}, lift_by(kAgent), {PhotoRef{"p1", "photo.jpg"}}};
  const Event reserve = event(11, kAgent, act_of(change));
  // Unlike the helper of the same name in the test above, this one gives the record inside the
  // statement. Fields outside the record, such as the signature, are reached through std::get.
  auto st = [](Event& e) -> Record& { return std::get<Statement>(e.action.value).record; };
  auto rc = [](Event& e) -> ReserveChange& { return std::get<ReserveChange>(e.action.value); };
  struct Limit {
    std::string name;
    // Points at one of the two local events above, which outlive the table. It is copied before a
    // change, so the rows can share it.
    const Event* base;
    std::function<void(Event&, std::string)> set;
    // The longest text that set may receive and still be accepted, which is not always the length
    // of the field. The signature setter adds a prefix of 22 characters, so its value is 40000 -
    // 22 = 39978.
    std::size_t last;
  };
  const std::string png = "data:image/png;base64,";
  // The setters receive runs of the letter x, so bytes and characters count alike. In the photos
  // row only the length of the text is used: 6 gives six photos and 7 gives seven.
  const std::vector<Limit> limits = {
      {"signature", &statement,
       [&](Event& e, std::string t) { std::get<Statement>(e.action.value).signature = png + t; }, 40000 - png.size()},
      {"reserve id", &statement,
       [&](Event& e, std::string t) {
         // A reserve id is allowed only with the value "R". Left at "C", the statement would be
         // refused at 64 characters too, and the accepted side of the row would fail.
         st(e).value = "R";
         std::get<Statement>(e.action.value).reserve_id = std::move(t);
       },
       64},
      {"signer name", &statement, [&](Event& e, std::string t) { st(e).signed_name = std::move(t); }, 300},
      {"name", &statement, [&](Event& e, std::string t) { st(e).name = std::move(t); }, 300},
      {"visa", &statement, [&](Event& e, std::string t) { st(e).visa = std::move(t); }, 100},
      {"measure", &statement, [&](Event& e, std::string t) { st(e).measure = std::move(t); }, 4000},
      {"reserve id of a change", &reserve, [&](Event& e, std::string t) { rc(e).reserve.id = std::move(t); }, 64},
      {"identification", &reserve, [&](Event& e, std::string t) { rc(e).reserve.identification = std::move(t); },
       4000},
      {"observations", &reserve, [&](Event& e, std::string t) { rc(e).reserve.observations = std::move(t); }, 4000},
      {"photo id", &reserve, [&](Event& e, std::string t) { rc(e).reserve.photos[0].id = std::move(t); }, 64},
      {"photo name", &reserve, [&](Event& e, std::string t) { rc(e).reserve.photos[0].name = std::move(t); }, 200},
      {"photos", &reserve,
       [&](Event& e, std::string t) { rc(e).reserve.photos.assign(t.size(), PhotoRef{"p1", "photo.jpg"}); }, 6},
      {"reason", &reserve, [&](Event& e, std::string t) { rc(e).reason = std::move(t); }, 2000},
      {"lift name", &reserve, [&](Event& e, std::string t) { rc(e).reserve.lift->name = std::move(t); }, 300},
      {"lift function", &reserve, [&](Event& e, std::string t) { rc(e).reserve.lift->function = std::move(t); }, 300},
      {"lift visa", &reserve, [&](Event& e, std::string t) { rc(e).reserve.lift->visa = std::move(t); }, 40},
      {"lift observations", &reserve,
       [&](Event& e, std::string t) { rc(e).reserve.lift->observations = std::move(t); }, 4000},
      {"lift signer name", &reserve,
       [&](Event& e, std::string t) { rc(e).reserve.lift->signed_name = std::move(t); }, 300},
  };
  for (const auto& l : limits) {
    SCOPED_TRACE(l.name);
    // Two separate copies, so the text that is too long cannot disturb the accepted one. For the
    // visa of a statement they get 100 and 101 characters.
    Event at = *l.base, over = *l.base;
    l.set(at, std::string(l.last, 'x'));
    l.set(over, std::string(l.last + 1, 'x'));
    EXPECT_TRUE(validate_vt_act_shape(at));
    EXPECT_FALSE(validate_vt_act_shape(over));
  }
}

// An act is queued only when its shape passes and its reception time fits the replicated limit.
TEST(CahierVtShape, AQueuedActAlsoKeepsItsReceptionTimeWithinTheLimit) {
  const CahierVt& book = fixture_book();
  Received act;
  act.event = event(10, kAgent, act_of(statement_on(book, kUnitU3, kAgent)));
  struct Row {
    std::string received_at;
    // Only the length of the reception time is held. An empty text passes, and so do 64 nines,
    // which are no date at all; 65 of them do not.
    bool valid;
  } rows[] = {{"", true}, {kAt, true}, {std::string(64, '9'), true}, {std::string(65, '9'), false}};
  // The event stays valid throughout the loop, so the verdict depends on the reception time alone.
  for (const Row& row : rows) {
    act.received_at = row.received_at;
    EXPECT_EQ(qv::database::payload_is_valid(qv::protocol::Payload{act}), row.valid) << row.received_at.size();
  }
  // A reception time within the limit does not pass an act whose shape is refused.
  act.received_at = kAt;
  // An empty actor breaks the shape while the reception time is valid again, so the refusal can
  // come only from the shape check.
  act.event.actor = "";
  EXPECT_FALSE(qv::database::payload_is_valid(qv::protocol::Payload{act}));
}

// The fixture book with a log: the manager started it, the agent stated two points.
struct Scenario {
  // A copy of the shared fixture book, so a setup can close it, fill it or delete an operation
  // without touching another scenario.
  CahierVt book = fixture_book();
  // Starts empty. A setup appends the earlier acts that its rule needs, in the order they are
  // taken to have arrived.
  std::vector<Received> log;
};

// The parents are the earlier changes of the same reserve that this one builds on; with none it
// builds on the stored reserve. Deletion and reason keep their defaults, and callers set them
// afterwards when a rule needs them.
ReserveChange change_of(const Reserve& r, std::vector<ActId> parents = {}) {
  ReserveChange c;
  c.reserve = r;
  c.parents = std::move(parents);
  return c;
}

// The table follows kVtActCodes entry by entry. A setup prepares a book and a log in which the new
// act, numbered 20, breaks the rule of its row, and the loop expects exactly that code back.
TEST(CahierVtValidation, OneRowPerCode) {
  const CahierVt& book = fixture_book();
  const Statement s_agent = statement_on(book, kUnitU3, kAgent);
  const Statement s_other = statement_on(book, kUnitU3, kOther);
  const Lot lot_agent{"f-unit", std::nullopt, kAgent, "Paul DURAND"};
  struct Row {
    std::string code;
    std::function<void(Scenario&)> setup;
    std::function<Event(const Scenario&)> act;
    // By default the agent sends the act without the manager's rights. Rows that need more give
    // both fields, because the name of the account alone does not make it a manager here.
    std::string account = kAgent;
    bool manager = false;
  };
  // In the first row the act itself is well formed. It is refused because the account sending it
  // is kOther while its actor is kAgent, so validate_vt_act also ties the act to the sender.
  const std::vector<Row> rows = {
      {"vt_invalid_act", [](Scenario&) {}, [&](const Scenario&) { return event(20, kAgent, act_of(s_agent)); }, kOther},
      {"vt_immutable_act",
       [&](Scenario& s) { s.log.push_back(received(event(20, kAgent, act_of(s_agent)))); },
       [&](const Scenario&) {
         // Id 20 is already in the log and only the time differs, by one second. An id stands for
         // one content for good; the same act sent again unchanged is accepted in the next test.
         Event e = event(20, kAgent, act_of(s_agent));
         e.at = "2024-03-05T10:00:01Z";
         return e;
       }},
      {"vt_wrong_cahier",
       [&](Scenario& s) {
         // The foreign cahier is on the entry already logged, not on the new act. The check thus
         // covers the log it is given as well as the act to add.
         Received r = received(event(10, kOther, act_of(s_other)));
         r.event.cahier_id = act_id(77);
         s.log.push_back(r);
       },
       [&](const Scenario&) { return event(20, kAgent, act_of(s_agent)); }},
      {"vt_closed", [](Scenario& s) { s.book.state = "closed"; },
       [&](const Scenario&) { return event(20, kAgent, act_of(Transmit{act_id(1), {}})); }},
      {"vt_manager_required", [](Scenario&) {},
       [&](const Scenario&) { return event(20, kAgent, act_of(Assign{lot_agent, {}})); }},
      {"vt_already_started",
       [&](Scenario& s) { s.log.push_back(received(event(10, kAgent, act_of(s_agent)))); },
       [](const Scenario& s) { return event(20, kManager, act_of(Start{s.book})); }, kManager, true},
      {"vt_snapshot_changed", [](Scenario&) {},
       [](const Scenario& s) {
         // A start must carry the book exactly as stored, and here one word of the title differs.
         // The log is empty, so the rule about a book already started has nothing to object to.
         CahierVt snap = s.book;
         snap.header.title += " (bis)";
         return event(20, kManager, act_of(Start{snap}));
       },
       kManager, true},
      {"vt_migration_only", [](Scenario&) {},
       [&](const Scenario&) {
         // The flag belongs to statements that index_vt_acts derives from the snapshot of a start,
         // as the virtual statement test shows. An act sent by an account may not set it.
         Statement st = s_agent;
         st.inherited_column_signature = true;
         return event(20, kAgent, act_of(st));
       }},
      {"vt_missing_reserve", [](Scenario&) {},
       [&](const Scenario&) {
         // The shape passes, as "R" comes with a reserve id. It is the book that decides: finding
         // res-2 is not enough, the reserve must still be open.
         Statement st = s_agent;
         st.record.value = "R";
         st.reserve_id = "res-2";  // lifted
         return event(20, kAgent, act_of(st));
       }},
      {"vt_missing_dependency", [](Scenario&) {},
       [](const Scenario&) { return event(20, kAgent, act_of(Withdraw{act_id(9), "erreur"})); }},
      {"vt_not_statement",
       [&](Scenario& s) { s.log.push_back(received(event(10, kManager, act_of(Assign{lot_agent, {}})))); },
       [](const Scenario&) { return event(20, kAgent, act_of(Withdraw{act_id(10), "erreur"})); }},
      {"vt_cannot_replace_other_signer",
       [&](Scenario& s) { s.log.push_back(received(event(10, kOther, act_of(s_other)))); },
       [&](const Scenario&) {
         // The superseded act 10 is on the same point but signed by kOther. Replacing a
         // colleague's statement is left to a decision of the manager.
         Statement st = s_agent;
         st.supersedes = {act_id(10)};
         return event(20, kAgent, act_of(st));
       }},
      {"vt_cannot_withdraw_other_signer",
       [&](Scenario& s) { s.log.push_back(received(event(10, kOther, act_of(s_other)))); },
       [](const Scenario&) { return event(20, kAgent, act_of(Withdraw{act_id(10), "erreur"})); }},
      {"vt_retained_requires_manager",
       [&](Scenario& s) { s.log.push_back(received(event(10, kAgent, act_of(s_agent)))); },
       [](const Scenario&) { return event(20, kAgent, act_of(Withdraw{act_id(10), "erreur"})); }},
      {"vt_missing_point", [](Scenario&) {},
       [&](const Scenario& s) {
         // Definition and rights are in order, but nothing was ever stated on u3, so there is no
         // point to decide. This code comes before any complaint about the unknown candidate 10.
         return event(20, kManager,
                      act_of(Decide{kUnitU3, {act_id(10)}, std::nullopt, vt_definition_json(s.book, kUnitU3), {}, "m"}));
       },
       kManager, true},
      {"vt_candidates_changed",
       [&](Scenario& s) { s.log.push_back(received(event(10, kAgent, act_of(s_agent)))); },
       [&](const Scenario& s) {
         // The point exists through act 10 while the decision lists act 11. The candidates must be
         // the point's current statements, so that a manager cannot settle a list that has changed
         // meanwhile.
         return event(20, kManager,
                      act_of(Decide{kUnitU3, {act_id(11)}, std::nullopt, vt_definition_json(s.book, kUnitU3), {}, "m"}));
       },
       kManager, true},
      {"vt_definition_changed",
       [&](Scenario& s) { s.log.push_back(received(event(10, kAgent, act_of(s_agent)))); },
       [&](const Scenario&) {
         // The candidates are right and the definition is left out. The shape check lets that
         // through, but here it is compared with the digest of u3 in the book and differs.
         return event(20, kManager, act_of(Decide{kUnitU3, {act_id(10)}, std::nullopt, std::nullopt, {}, "m"}));
       },
       kManager, true},
      {"vt_wrong_decision",
       [&](Scenario& s) { s.log.push_back(received(event(10, kAgent, act_of(s_agent)))); },
       [&](const Scenario& s) {
         // The last list names the decisions being replaced, and act 10 is a statement. It is a
         // correct candidate, so only its second use is refused.
         return event(20, kManager,
                      act_of(Decide{kUnitU3, {act_id(10)}, std::nullopt, vt_definition_json(s.book, kUnitU3),
                                    {act_id(10)}, "m"}));
       },
       kManager, true},
      {"vt_revalidation_required",
       [&](Scenario& s) { s.log.push_back(received(event(10, kAgent, act_of(s_agent)), true)); },
       [&](const Scenario& s) {
         // Act 10 was logged as late. A late statement may be a candidate but cannot be retained
         // as it stands.
         return event(20, kManager,
                      act_of(Decide{kUnitU3, {act_id(10)}, act_id(10), vt_definition_json(s.book, kUnitU3), {}, "m"}));
       },
       kManager, true},
      {"vt_missing_sheet", [](Scenario&) {},
       [](const Scenario&) { return event(20, kManager, act_of(Assign{Lot{"nope", std::nullopt, kAgent, "P"}, {}})); },
       kManager, true},
      {"vt_missing_installation", [](Scenario&) {},
       [](const Scenario&) { return event(20, kManager, act_of(Assign{Lot{"f-group", "row-9", kAgent, "P"}, {}})); },
       kManager, true},
      {"vt_wrong_assignment",
       [&](Scenario& s) { s.log.push_back(received(event(10, kAgent, act_of(s_agent)))); },
       [](const Scenario&) { return event(20, kAgent, act_of(Transmit{act_id(10), {act_id(10)}})); }},
      {"vt_not_assignee",
       [&](Scenario& s) {
         // The lot belongs to kOther, so the agent cannot transmit it even with an empty list of
         // statements.
         s.log.push_back(received(event(10, kManager, act_of(Assign{Lot{"f-unit", std::nullopt, kOther, "L"}, {}}))));
       },
       [](const Scenario&) { return event(20, kAgent, act_of(Transmit{act_id(10), {}})); }},
      {"vt_assignment_changed", [](Scenario&) {},
       [](const Scenario&) { return event(20, kManager, act_of(TakeOver{act_id(10), {}, "reprise"})); }, kManager,
       true},
      {"vt_transmission_incomplete",
       [&](Scenario& s) {
         // Act 11 falls inside the lot that act 10 gives to the agent. A transmission that lists
         // no statement leaves it out, and is refused as incomplete.
         s.log.push_back(received(event(10, kManager, act_of(Assign{lot_agent, {}}))));
         s.log.push_back(received(event(11, kAgent, act_of(s_agent))));
       },
       [](const Scenario&) { return event(20, kAgent, act_of(Transmit{act_id(10), {}})); }},
      {"vt_wrong_reserve",
       [&](Scenario& s) { s.log.push_back(received(event(10, kAgent, act_of(change_of(s.book.reserves[0]))))); },
       [](const Scenario& s) {
         // The parent, act 10, is a change of res-1 while this one is for res-2. Parents must be
         // changes of the same reserve.
         Reserve r = s.book.reserves[1];
         r.lift.reset();
         return event(20, kManager, act_of(change_of(r, {act_id(10)})));
       },
       kManager, true},
      {"vt_reserve_limit",
       [](Scenario& s) {
         // The fixture holds two reserves, so the loop adds 598, numbered 3 to 600, and the book
         // is exactly full.
         for (std::uint32_t n = 3; n <= 600; ++n)
           s.book.reserves.push_back(Reserve{"res-" + std::to_string(n), n, "ident", "", {}, {}, {}});
       },
       [](const Scenario&) {
         return event(20, kAgent, act_of(change_of(Reserve{"res-new", 601, "ident", "", {}, {}, {}})));
       }},
      {"vt_decision_reason_required",
       [&](Scenario& s) {
         // Two changes of res-1 with no parents, by two people, do not know of each other, so both
         // stand. A later change that names the two as parents settles them.
         Reserve a = s.book.reserves[0];
         a.observations = "un";
         Reserve b = s.book.reserves[0];
         b.observations = "deux";
         s.log.push_back(received(event(10, kAgent, act_of(change_of(a)))));
         s.log.push_back(received(event(11, kOther, act_of(change_of(b)))));
       },
       [](const Scenario& s) {
         ReserveChange c = change_of(s.book.reserves[0], {act_id(10), act_id(11)});
         // A blank text counts as no reason. The shape check lets it pass, because a reason is
         // required only when concurrent changes are being settled, which takes the log to know.
         c.reason = " \t";
         return event(20, kManager, act_of(c));
       },
       kManager, true},
      {"vt_reserve_referenced",
       [&](Scenario& s) {
         // A standing statement with the value "R" names res-1. Deleting the reserve would leave
         // that statement pointing at nothing, so even the manager is refused.
         Statement st = s_agent;
         st.record.value = "R";
         st.reserve_id = "res-1";
         s.log.push_back(received(event(10, kAgent, act_of(st))));
       },
       [](const Scenario& s) {
         ReserveChange c = change_of(s.book.reserves[0]);
         c.deleted = true;
         return event(20, kManager, act_of(c));
       },
       kManager, true},
      {"vt_invalid_lift_signature", [](Scenario&) {},
       [](const Scenario& s) {
         // The agent sends a lift signed by kOther. A new lift has to be signed by the account
         // that sends it.
         Reserve r = s.book.reserves[0];
         r.lift = lift_by(kOther);
         return event(20, kAgent, act_of(change_of(r)));
       }},
  };
  // A code added to kVtActCodes without a row here fails at once. The equal sizes also keep the
  // indexing of the loop below within bounds.
  ASSERT_EQ(rows.size(), kVtActCodes.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    EXPECT_EQ(row.code, kVtActCodes[i]);
    Scenario s;
    row.setup(s);
    // The act is built after the setup, because several rows read the prepared book to compute a
    // digest or copy a reserve.
    const Event act = row.act(s);
    // A malformed act would come back as vt_invalid_act and hide the rule under test, so the test
    // stops here instead.
    ASSERT_TRUE(validate_vt_act_shape(act)) << row.code << ": the act must pass the shape check";
    EXPECT_EQ(validate_vt_act(s.book, s.log, act, row.account, row.manager), row.code) << row.code;
  }
}

// One scenario is carried through all the checks, and its book and log change between them. The
// order of the blocks therefore matters: the closed state is set, used and undone before the lift
// rules are tried.
TEST(CahierVtValidation, AcceptancesNextToTheRefusals) {
  Scenario s;
  const Statement st = statement_on(s.book, kUnitU3, kAgent);
  s.log.push_back(received(event(10, kAgent, act_of(st))));
  // The same act sent again is accepted, even once the book is closed.
  s.book.state = "closed";
  // Act 10 is recognised as already logged before the closed state can refuse it. A sender who
  // lost the first answer can so repeat the act without being told that it failed.
  EXPECT_EQ(validate_vt_act(s.book, s.log, event(10, kAgent, act_of(st)), kAgent, false), std::nullopt);
  // On a closed book, a decision that retains nothing goes on to its checks.
  const auto def = vt_definition_json(s.book, kUnitU3);
  // Act 10 is the point's current statement and the digest matches, so the decision also satisfies
  // the checks that follow the closed state.
  EXPECT_EQ(validate_vt_act(s.book, s.log, event(20, kManager, act_of(Decide{kUnitU3, {act_id(10)}, std::nullopt, def, {}, "m"})),
                            kManager, true),
            std::nullopt);
  // The retained statement is the only thing that differs from the decision just accepted, so it
  // alone causes the refusal.
  EXPECT_EQ(validate_vt_act(s.book, s.log, event(20, kManager, act_of(Decide{kUnitU3, {act_id(10)}, act_id(10), def, {}, "m"})),
                            kManager, true),
            "vt_closed");
  // On a closed book a stored reserve may still be lifted, and nothing else of it changed.
  Reserve late_lift = s.book.reserves[0];
  late_lift.lift = lift_by(kAgent);
  EXPECT_EQ(validate_vt_act(s.book, s.log, event(24, kAgent, act_of(change_of(late_lift))), kAgent, false),
            std::nullopt);
  // The same lift now travels with another text in the observations, and that is enough to refuse
  // the whole change.
  late_lift.observations = "autre";
  EXPECT_EQ(validate_vt_act(s.book, s.log, event(25, kAgent, act_of(change_of(late_lift))), kAgent, false),
            "vt_closed");
  s.book.state = "execution";
  // A lift equal to the current one passes whoever signed it; a new lift by the account passes.
  s.book.reserves[1].lift->signed_at = kAt;
  // Copied once the signing time is set in the book, so that the two lifts are equal. The time is
  // needed because the shape check refuses a lift without one.
  Reserve lifted = s.book.reserves[1];
  EXPECT_EQ(validate_vt_act(s.book, s.log, event(21, kAgent, act_of(change_of(lifted))), kAgent, false), std::nullopt);
  Reserve r = s.book.reserves[0];
  r.lift = lift_by(kAgent);
  EXPECT_EQ(validate_vt_act(s.book, s.log, event(22, kAgent, act_of(change_of(r))), kAgent, false), std::nullopt);
  // Removing a lift is the manager's.
  lifted.lift.reset();
  // Res-2 has a lift in the book and the change has none. The agent has no manager's rights here,
  // so taking it away is refused.
  EXPECT_EQ(validate_vt_act(s.book, s.log, event(23, kAgent, act_of(change_of(lifted))), kAgent, false),
            "vt_manager_required");
  // After an earlier change of the reserve without a lift, a new lift is checked as any other: the head lends
  // it nothing.
  Reserve observed = s.book.reserves[0];
  // Act 30 becomes the latest change of res-1 and holds no lift. The next two acts name it as
  // their parent.
  observed.observations = "vu";
  s.log.push_back(received(event(30, kAgent, act_of(change_of(observed)))));
  Reserve forged = observed;
  // The lift is new in comparison with act 30 and its signer is kOther, so the agent who sends it
  // is refused as with a stored reserve.
  forged.lift = lift_by(kOther);
  EXPECT_EQ(validate_vt_act(s.book, s.log, event(31, kAgent, act_of(change_of(forged, {act_id(30)}))), kAgent, false),
            "vt_invalid_lift_signature");
  // Signed by the account, with a name of 300 characters and a visa of 40 (the most an act holds).
  forged.lift = lift_by(kAgent);
  forged.lift->signed_name = std::string(300, 'N');
  forged.lift->visa = std::string(40, 'V');
  // The change passes with both texts at full length, so the state rules set no tighter limit on
  // them than the shape check does.
  EXPECT_EQ(validate_vt_act(s.book, s.log, event(32, kAgent, act_of(change_of(forged, {act_id(30)}))), kAgent, false),
            std::nullopt);
}

// Each clause of a kind's rule in a row of its own, with the acceptance beside the refusal: a rule that
// loses one clause, or turns one around, fails its row.
TEST(CahierVtValidation, EachClauseOfTheKindRules) {
  const CahierVt& book = fixture_book();
  const Statement s_agent = statement_on(book, kUnitU3, kAgent);
  const Statement s_agent_u1 = statement_on(book, kUnitU1, kAgent);
  const Statement s_other = statement_on(book, kUnitU3, kOther);
  struct Row {
    std::string name;
    std::function<void(Scenario&)> setup;
    std::function<Event(const Scenario&)> act;
    // Empty when the act is to be accepted, which is how validate_vt_act reports success too, so
    // the loop compares the two directly.
    std::optional<std::string_view> code;
    std::string account = kAgent;
    bool manager = false;
  };
  // A decision on u3 for the book's current definition of the point.
  auto decision = [](std::vector<ActId> candidates, std::optional<ActId> retained, const CahierVt& on,
                     std::vector<ActId> replaces = {}) {
    // The digest is taken from the scenario's own book, after its setup, so the rule about a
    // changed definition does not answer in place of the rule under test.
    return Decide{kUnitU3, std::move(candidates), retained, vt_definition_json(on, kUnitU3), std::move(replaces), "m"};
  };
  // A lot without an installation covers the whole fiche; row_of below makes the narrower lot of
  // one installation.
  auto whole_unit = [](const std::string& assignee) { return Lot{"f-unit", std::nullopt, assignee, name_of(assignee)}; };
  auto row_of = [](const std::string& row, const std::string& assignee) {
    return Lot{"f-group", row, assignee, name_of(assignee)};
  };
  // The agent holds the unit fiche (act 10) and has stated one of its points (act 11).
  const std::function<void(Scenario&)> assigned_with_statement = [&](Scenario& s) {
    s.log.push_back(received(event(10, kManager, act_of(Assign{whole_unit(kAgent), {}}))));
    s.log.push_back(received(event(11, kAgent, act_of(s_agent))));
  };
  // The agent (act 10) and a colleague (act 11) stated u3; the manager retained one of them, or nobody decided.
  auto competing = [&](std::optional<ActId> retained) {
    // The retained id is captured by value because the returned setup outlives this call. The rest
    // is captured by reference and lives as long as the test.
    return [&, retained](Scenario& s) {
      s.log.push_back(received(event(10, kAgent, act_of(s_agent))));
      s.log.push_back(received(event(11, kOther, act_of(s_other))));
      // The decision lists both statements as candidates even though it retains one, since it must
      // account for all the current statements of the point.
      if (retained)
        s.log.push_back(received(event(12, kManager, act_of(decision({act_id(10), act_id(11)}, retained, s.book)))));
    };
  };
  // The same act serves three rows. Whether the agent may withdraw act 10 depends on the decision
  // in the log: none, one retaining act 11, or one retaining act 10.
  auto withdrawing_own = [](const Scenario&) { return event(20, kAgent, act_of(Withdraw{act_id(10), "erreur"})); };
  // The statement is on u3 and signed by the agent, so the verdict depends on who signed the
  // superseded act and on which point.
  auto superseding = [&](std::vector<ActId> ids) {
    Statement st = s_agent;
    st.supersedes = std::move(ids);
    return event(20, kAgent, act_of(st));
  };
  const std::vector<Row> rows = {
      {"supersedes one's own statement of the same point",
       [&](Scenario& s) { s.log.push_back(received(event(10, kAgent, act_of(s_agent)))); },
       [&](const Scenario&) { return superseding({act_id(10)}); }, std::nullopt},
      {"supersedes one's own statement of another point",
       [&](Scenario& s) { s.log.push_back(received(event(10, kAgent, act_of(s_agent_u1)))); },
       [&](const Scenario&) { return superseding({act_id(10)}); }, "vt_cannot_replace_other_signer"},
      {"supersedes a colleague's statement of the same point",
       [&](Scenario& s) { s.log.push_back(received(event(10, kOther, act_of(s_other)))); },
       [&](const Scenario&) { return superseding({act_id(10)}); }, "vt_cannot_replace_other_signer"},
      {"withdraws one's own statement among competing ones, none retained", competing(std::nullopt),
       withdrawing_own, std::nullopt},
      {"withdraws one's own statement while a colleague's is retained", competing(act_id(11)), withdrawing_own,
       std::nullopt},
      {"withdraws one's own statement that the decision retained", competing(act_id(10)), withdrawing_own,
       "vt_retained_requires_manager"},
      {"decides again over the point's earlier decision, retaining a current statement", competing(act_id(11)),
       [&](const Scenario& s) {
         // The new decision names act 12 as replaced and lists the candidates in the reverse
         // order, 11 then 10. It is accepted, so their order does not matter.
         return event(20, kManager, act_of(decision({act_id(11), act_id(10)}, act_id(10), s.book, {act_id(12)})));
       },
       std::nullopt, kManager, true},
      {"decides over a decision of another point",
       [&](Scenario& s) {
         s.log.push_back(received(event(10, kAgent, act_of(s_agent))));
         s.log.push_back(received(event(11, kAgent, act_of(s_agent_u1))));
         Decide on_u1 = decision({act_id(11)}, act_id(11), s.book);
         // The helper fills in u3, so both the target and the digest must be moved to u1. The
         // decision under test then names act 12 as replaced, which is a decision but not one of
         // its own point.
         on_u1.target = kUnitU1;
         on_u1.definition = vt_definition_json(s.book, kUnitU1);
         s.log.push_back(received(event(12, kManager, act_of(on_u1))));
       },
       [&](const Scenario& s) {
         return event(20, kManager, act_of(decision({act_id(10)}, act_id(10), s.book, {act_id(12)})));
       },
       "vt_wrong_decision", kManager, true},
      {"retains a statement made for an older definition of the operation",
       [&](Scenario& s) {
         // The digest has a valid length but is not the current one. The decision itself carries
         // the right definition, so what is refused is retaining the outdated statement.
         Statement older = s_agent;
         older.definition = std::string(64, 'a');
         s.log.push_back(received(event(10, kAgent, act_of(older))));
       },
       [&](const Scenario& s) { return event(20, kManager, act_of(decision({act_id(10)}, act_id(10), s.book))); },
       "vt_revalidation_required", kManager, true},
      {"retains a statement of an operation deleted since",
       [&](Scenario& s) {
         s.log.push_back(received(event(10, kAgent, act_of(s_agent))));
         // The operation goes after act 10 was logged. The decision then carries no definition,
         // which agrees with a book that has none for u3, so that check passes and retaining the
         // orphaned statement is what gets refused.
         auto& ops = s.book.fiches[0].sections[0].operations;
         std::erase_if(ops, [](const Operation& op) { return op.id == "u3"; });
       },
       [&](const Scenario& s) { return event(20, kManager, act_of(decision({act_id(10)}, act_id(10), s.book))); },
       "vt_revalidation_required", kManager, true},
      {"assigns a whole fiche", [](Scenario&) {},
       [&](const Scenario&) { return event(20, kManager, act_of(Assign{whole_unit(kAgent), {}})); }, std::nullopt,
       kManager, true},
      {"assigns one installation of a fiche", [](Scenario&) {},
       [&](const Scenario&) { return event(20, kManager, act_of(Assign{row_of("row-1", kAgent), {}})); },
       std::nullopt, kManager, true},
      {"reassigns a work share over its earlier assignment",
       [&](Scenario& s) { s.log.push_back(received(event(10, kManager, act_of(Assign{row_of("row-1", kAgent), {}})))); },
       [&](const Scenario&) { return event(20, kManager, act_of(Assign{row_of("row-1", kOther), {act_id(10)}})); },
       std::nullopt, kManager, true},
      {"replaces an assignment of another fiche",
       [&](Scenario& s) { s.log.push_back(received(event(10, kManager, act_of(Assign{whole_unit(kAgent), {}})))); },
       [&](const Scenario&) { return event(20, kManager, act_of(Assign{row_of("row-1", kAgent), {act_id(10)}})); },
       "vt_wrong_assignment", kManager, true},
      {"replaces an assignment of another installation",
       [&](Scenario& s) { s.log.push_back(received(event(10, kManager, act_of(Assign{row_of("row-2", kAgent), {}})))); },
       [&](const Scenario&) { return event(20, kManager, act_of(Assign{row_of("row-1", kAgent), {act_id(10)}})); },
       "vt_wrong_assignment", kManager, true},
      {"replaces a whole-fiche assignment by one of an installation",
       [&](Scenario& s) {
         // A lot on all of f-group is not the same work share as one on row-1, although it
         // includes that row. An assignment replaces only one of exactly the same fiche and
         // installation.
         s.log.push_back(received(event(10, kManager, act_of(Assign{Lot{"f-group", std::nullopt, kAgent, "P"}, {}}))));
       },
       [&](const Scenario&) { return event(20, kManager, act_of(Assign{row_of("row-1", kAgent), {act_id(10)}})); },
       "vt_wrong_assignment", kManager, true},
      {"replaces a statement instead of an assignment",
       [&](Scenario& s) { s.log.push_back(received(event(10, kAgent, act_of(s_agent)))); },
       [&](const Scenario&) { return event(20, kManager, act_of(Assign{whole_unit(kAgent), {act_id(10)}})); },
       "vt_wrong_assignment", kManager, true},
      {"transmits exactly the assignee's statements of the work share", assigned_with_statement,
       [](const Scenario&) { return event(20, kAgent, act_of(Transmit{act_id(10), {act_id(11)}})); }, std::nullopt},
      {"transmits an assignment replaced since",
       [&](Scenario& s) {
         // The base setup runs first, then act 12 replaces act 10 with an identical lot. Act 10 is
         // no longer current, even for the same assignee and with the right statements listed.
         assigned_with_statement(s);
         s.log.push_back(received(event(12, kManager, act_of(Assign{whole_unit(kAgent), {act_id(10)}}))));
       },
       [](const Scenario&) { return event(20, kAgent, act_of(Transmit{act_id(10), {act_id(11)}})); },
       "vt_assignment_changed"},
      {"transmits a statement id that no act carries", assigned_with_statement,
       [](const Scenario&) { return event(20, kAgent, act_of(Transmit{act_id(10), {act_id(11), act_id(99)}})); },
       "vt_missing_dependency"},
      {"transmits a colleague's statement with one's own",
       [&](Scenario& s) {
         // Act 12 is on the same fiche but comes from kOther. The list must equal the assignee's
         // own statements, so one too many is refused just as one too few would be.
         assigned_with_statement(s);
         s.log.push_back(received(event(12, kOther, act_of(statement_on(s.book, kUnitU1, kOther)))));
       },
       [](const Scenario&) { return event(20, kAgent, act_of(Transmit{act_id(10), {act_id(11), act_id(12)}})); },
       "vt_transmission_incomplete"},
      {"takes over a current assignment with the assignee's statements", assigned_with_statement,
       [](const Scenario&) { return event(20, kManager, act_of(TakeOver{act_id(10), {act_id(11)}, "reprise"})); },
       std::nullopt, kManager, true},
      {"takes over an assignment replaced since",
       [&](Scenario& s) {
         // The same replacement as for the transmission above. The manager's rights do not make up
         // for naming an assignment that is no longer current.
         assigned_with_statement(s);
         s.log.push_back(received(event(12, kManager, act_of(Assign{whole_unit(kAgent), {act_id(10)}}))));
       },
       [](const Scenario&) { return event(20, kManager, act_of(TakeOver{act_id(10), {act_id(11)}, "reprise"})); },
       "vt_assignment_changed", kManager, true},
      {"takes over leaving out the assignee's statement", assigned_with_statement,
       [](const Scenario&) { return event(20, kManager, act_of(TakeOver{act_id(10), {}, "reprise"})); },
       "vt_transmission_incomplete", kManager, true},
  };
  for (const auto& row : rows) {
    Scenario s;
    row.setup(s);
    const Event act = row.act(s);
    ASSERT_TRUE(validate_vt_act_shape(act)) << row.name << ": the act must pass the shape check";
    // Judges the act without adding it to the log, so the scenario keeps only what its setup put
    // there.
    EXPECT_EQ(validate_vt_act(s.book, s.log, act, row.account, row.manager), row.code) << row.name;
  }
}

// The reserve limit on both sides, and each half of its rule: only a new reserve counts, a change or a
// deletion of one already there passes at the limit.
// The manager's reason for settling two concurrent changes of a reserve is held to 2,000 characters: the
// last accepted length passes (the act's shape refuses the next one first).
TEST(CahierVtValidation, ConcurrentReserveChangesSettledWithAReasonAtItsLimit) {
  Scenario s;
  Reserve a = s.book.reserves[0];
  a.observations = "un";
  Reserve b = s.book.reserves[0];
  b.observations = "deux";
  s.log.push_back(received(event(10, kAgent, act_of(change_of(a)))));
  s.log.push_back(received(event(11, kOther, act_of(change_of(b)))));
  ReserveChange c = change_of(s.book.reserves[0], {act_id(10), act_id(11)});
  c.reason = std::string(2000, 'r');
  // Nothing is added to the log between the three calls, so they all face the same two concurrent
  // changes and differ only in the reason. A single letter is enough for it.
  EXPECT_EQ(validate_vt_act(s.book, s.log, event(20, kManager, act_of(c)), kManager, true), std::nullopt);
  c.reason = "r";
  EXPECT_EQ(validate_vt_act(s.book, s.log, event(21, kManager, act_of(c)), kManager, true), std::nullopt);
  c.reason = std::string(2001, 'r');
  // The code is vt_invalid_act and not the one about a missing reason, because the shape is
  // checked before the log is looked at.
  EXPECT_EQ(validate_vt_act(s.book, s.log, event(22, kManager, act_of(c)), kManager, true), "vt_invalid_act");
}

TEST(CahierVtValidation, ReserveLimitOnBothSides) {
  auto with_reserves = [](std::uint32_t count) {
    Scenario s;
    // Numbering goes on from the reserves already in the fixture, so ids do not collide. With two
    // of them, a count of 599 adds res-3 to res-599.
    for (std::uint32_t n = static_cast<std::uint32_t>(s.book.reserves.size()) + 1; n <= count; ++n)
      s.book.reserves.push_back(Reserve{"res-" + std::to_string(n), n, "ident", "", {}, {}, {}});
    // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_EQ(s.book.reserves.size(), count);
    return s;
  };
  const Reserve fresh{"res-new", 1000, "ident", "", {}, {}, {}};
  // With 599 reserves the new one is the 600th and still fits.
  const Scenario below = with_reserves(599);
  EXPECT_EQ(validate_vt_act(below.book, below.log, event(20, kAgent, act_of(change_of(fresh))), kAgent, false),
            std::nullopt);
  const Scenario full = with_reserves(600);
  // With 600 already there, the new one would be the 601st.
  EXPECT_EQ(validate_vt_act(full.book, full.log, event(20, kAgent, act_of(change_of(fresh))), kAgent, false),
            "vt_reserve_limit");
  // The id res-1 is already in the book, so the total stays at 600 and the limit does not apply.
  Reserve changed = full.book.reserves[0];
  changed.observations = "précisée";
  EXPECT_EQ(validate_vt_act(full.book, full.log, event(21, kAgent, act_of(change_of(changed))), kAgent, false),
            std::nullopt);
  // Index 599 is the last reserve added, res-600. No statement names it, so the rule that protects
  // referenced reserves stays out of the way.
  ReserveChange removal = change_of(full.book.reserves[599]);
  removal.deleted = true;
  EXPECT_EQ(validate_vt_act(full.book, full.log, event(22, kManager, act_of(removal)), kManager, true), std::nullopt);
  // A reserve created through the log counts toward the limit as a stored one does.
  Scenario logged = with_reserves(599);
  // 599 stored reserves and one created by act 10 make 600, although the list in the book is one
  // short of that.
  logged.log.push_back(received(event(10, kAgent, act_of(change_of(Reserve{"res-log", 900, "ident", "", {}, {}, {}})))));
  EXPECT_EQ(validate_vt_act(logged.book, logged.log, event(23, kAgent, act_of(change_of(fresh))), kAgent, false),
            "vt_reserve_limit");
}

// One log grows step by step and the state of u3 is read again after each act, from a lone
// statement to a decision that settles two others. Single-entry logs then cover the changed,
// deleted and late cases.
TEST(CahierVtReview, RowsOfThePointRules) {
  const CahierVt& book = fixture_book();
  const auto def = vt_definition_json(book, kUnitU3);
  std::vector<Received> log;
  log.push_back(received(event(10, kAgent, act_of(statement_on(book, kUnitU3, kAgent)))));
  // Computes the states of all the points again and picks u3. When the point has no state an empty
  // one comes back, so a check for a retained id or a reason fails plainly.
  auto point = [&](const std::vector<Received>& l) {
    for (const auto& p : vt_point_states(book, l))
      if (p.target == kUnitU3) return p;
    return PointState{};
  };
  // A lone, current and signed statement is retained by itself, without any decision.
  EXPECT_EQ(point(log).retained, act_id(10));
  EXPECT_FALSE(point(log).needs_review);
  log.push_back(received(event(11, kOther, act_of(statement_on(book, kUnitU3, kOther)))));
  // Two people stated the same point and neither act supersedes the other, so none is chosen until
  // a manager decides.
  EXPECT_EQ(point(log).reason, std::string(kReviewCompeting));
  log.push_back(received(event(12, kManager, act_of(Decide{kUnitU3, {act_id(11), act_id(10)}, act_id(11), def, {}, "m"}))));
  EXPECT_EQ(point(log).retained, act_id(11));
  // This decision does not name act 12 as replaced, so both stand and they disagree. Coming later
  // gives it no precedence.
  log.push_back(received(event(13, kManager, act_of(Decide{kUnitU3, {act_id(10), act_id(11)}, act_id(10), def, {}, "m"}))));
  EXPECT_EQ(point(log).reason, std::string(kReviewConcurrentDecisions));
  log.push_back(received(
      event(14, kManager, act_of(Decide{kUnitU3, {act_id(10), act_id(11)}, std::nullopt, def, {act_id(12), act_id(13)}, "m"}))));
  // Act 14 replaces both decisions and retains nothing. That is a settled outcome and not an open
  // question: the point has no statement, and no review is asked for.
  EXPECT_EQ(point(log).retained, std::nullopt);
  EXPECT_FALSE(point(log).needs_review);
  // A statement on an older definition, and one on a deleted operation.
  std::vector<Received> stale{received(event(10, kAgent, act_of(statement_on(book, kUnitU3, kAgent))))};
  // Overwriting the stored digest has the same effect as editing the operation after the statement
  // was made.
  std::get<Statement>(stale[0].event.action.value).definition = std::string(64, 'a');
  EXPECT_EQ(point(stale).reason, std::string(kReviewChanged));
  CahierVt gone = book;
  // The last operation of this section is u3. The helper above reads the unchanged book, so the
  // states are computed directly from this copy.
  gone.fiches[0].sections[0].operations.pop_back();
  auto states = vt_point_states(gone, std::vector<Received>{received(event(10, kAgent, act_of(statement_on(book, kUnitU3, kAgent))))});
  // The deleted point still has a state because a statement names it, while the operations nobody
  // stated have none.
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].reason, std::string(kReviewDeleted));
  std::vector<Received> late{received(event(10, kAgent, act_of(statement_on(book, kUnitU3, kAgent))), true)};
  EXPECT_EQ(point(late).reason, std::string(kReviewLate));
}

// A statement is signed in full (name, visa, date) unless its value is "NA"; two decisions still standing
// outweigh a late or changed statement.
TEST(CahierVtReview, SignedInFullAndConcurrentDecisionsFirst) {
  const CahierVt& book = fixture_book();
  const auto def = vt_definition_json(book, kUnitU3);
  auto point = [&](const std::vector<Received>& l) {
    for (const auto& p : vt_point_states(book, l))
      if (p.target == kUnitU3) return p;
    return PointState{};
  };
  struct Case {
    const char* name;
    std::string value;
    // A plain function pointer is enough because the lambdas of the table capture nothing.
    void (*unsign)(Record&);
    bool retained;
  };
  const Case cases[] = {
      {"C without visa", "C", [](Record& r) { r.visa.clear(); }, false},
      {"C without name", "C", [](Record& r) { r.name = " "; }, false},
      {"C without date", "C", [](Record& r) { r.date.clear(); }, false},
      {"NA without name, visa or date", "NA",
       [](Record& r) {
         r.name.clear();
         r.visa.clear();
         r.date.clear();
       },
       true},
      {"C signed in full", "C", [](Record&) {}, true},
  };
  for (const Case& c : cases) {
    // The statement is made complete and current first, then stripped of one part, so a review can
    // be due only to the missing part.
    Statement s = statement_on(book, kUnitU3, kAgent, c.value);
    c.unsign(s.record);
    const auto p = point({received(event(10, kAgent, act_of(s)))});
    if (c.retained) {
      EXPECT_EQ(p.retained, act_id(10)) << c.name;
      EXPECT_FALSE(p.needs_review) << c.name;
    } else {
      // A statement not signed in full gets the same reason as one made for an older definition;
      // there is no separate reason for it.
      EXPECT_EQ(p.reason, std::string(kReviewChanged)) << c.name;
    }
  }

  // Builds a log where act 10 has a defect of its own and two decisions stand, since act 13 does
  // not name act 12 as replaced. Act 13 retains the very statement with the defect.
  auto two_decisions = [&](bool late, bool unsigned_first) {
    Statement first = statement_on(book, kUnitU3, kAgent);
    if (unsigned_first) first.record.visa.clear();
    std::vector<Received> log{received(event(10, kAgent, act_of(first)), late),
                              received(event(11, kOther, act_of(statement_on(book, kUnitU3, kOther))))};
    log.push_back(received(event(12, kManager, act_of(Decide{kUnitU3, {act_id(10), act_id(11)}, act_id(11), def, {}, "m"}))));
    log.push_back(received(event(13, kManager, act_of(Decide{kUnitU3, {act_id(10), act_id(11)}, act_id(10), def, {}, "m"}))));
    return point(log);
  };
  // Act 10 is late but fully signed. Without the two decisions the reason would be the late one,
  // as the test above shows for a lone statement.
  EXPECT_EQ(two_decisions(true, false).reason, std::string(kReviewConcurrentDecisions));
  // Here act 10 is on time but lacks its visa, which by itself would give the changed reason.
  EXPECT_EQ(two_decisions(false, true).reason, std::string(kReviewConcurrentDecisions));
}

// The golden log: a start, statements, a decision, reserve changes (one concurrent), assignments.
std::vector<Received> golden_log(const CahierVt& book) {
  // The acts are numbered 1 to 13 in log order. The golden files depend on these numbers, so a new
  // act belongs at the end.
  std::vector<Received> log;
  Received start = received(event(1, kManager, act_of(Start{book})));
  // Only the start gets a reception time. The other entries leave it empty, so the round trip
  // through JSON covers both forms.
  start.received_at = "2024-03-05T10:00:05Z";
  log.push_back(start);
  log.push_back(received(event(2, kAgent, act_of(statement_on(book, kUnitU3, kAgent)))));
  Statement over_u1 = statement_on(book, kUnitU1, kAgent, "NC");
  log.push_back(received(event(3, kAgent, act_of(over_u1))));
  Statement cell = statement_on(book, kGroupRow1OpA, kAgent, "R");
  // Res-1 is still open at this point and act 6 lifts it afterwards. That is why the cell stated
  // as "R" ends up as "C" in the effective book.
  cell.reserve_id = "res-1";
  log.push_back(received(event(4, kAgent, act_of(cell))));
  Statement cell_b = statement_on(book, Target{"f-group", "row-1", "op-b"}, kOther, "C");
  log.push_back(received(event(5, kOther, act_of(cell_b))));
  Reserve lifted = book.reserves[0];
  lifted.lift = lift_by(kManager);
  Received lift = received(event(6, kManager, act_of(change_of(lifted))));
  // The number sits on the received entry and not in the change, which still carries the number
  // from the book. The fold must prefer this 7.
  lift.reserve_number = 7;
  log.push_back(lift);
  Reserve created{"res-3", 3, "Câble coupé", "", true, std::nullopt, {}};
  log.push_back(received(event(7, kAgent, act_of(change_of(created)))));
  // Acts 8 and 9 both name act 7 as their parent and neither names the other, so res-3 ends with
  // two competing versions.
  Reserve a = created;
  a.observations = "un";
  Reserve b = created;
  b.observations = "deux";
  log.push_back(received(event(8, kAgent, act_of(change_of(a, {act_id(7)})))));
  log.push_back(received(event(9, kOther, act_of(change_of(b, {act_id(7)})))));
  log.push_back(received(event(10, kManager, act_of(Assign{Lot{"f-unit", std::nullopt, kAgent, "Paul DURAND"}, {}}))));
  log.push_back(received(event(11, kManager, act_of(Assign{Lot{"f-group", "row-1", kAgent, "Paul DURAND"}, {}}))));
  log.push_back(received(event(12, kManager, act_of(Assign{Lot{"f-group", std::nullopt, kAgent, "Paul DURAND"}, {}}))));
  // The manager retains the agent's statement over the snapshot's cell on row-1 / op-a.
  ActId snapshot_cell;
  // The id of a virtual statement is derived from the start's id and the target, so it is looked
  // up rather than written down. Expanding the start alone gives the same id as expanding the
  // whole log.
  for (const auto& r : index_vt_acts(std::vector<Received>{start}))
    if (const auto* v = action_as<Statement>(r); v && v->target == kGroupRow1OpA) snapshot_cell = r.event.id;
  // The snapshot's own statement is a candidate beside act 4, because the expansion of the start
  // makes it compete with the agent's.
  log.push_back(received(event(13, kManager,
                               act_of(Decide{kGroupRow1OpA, {snapshot_cell, act_id(4)}, act_id(4),
                                             vt_definition_json(book, kGroupRow1OpA), {}, "constat récent"}))));
  return log;
}

// The last line also ends with a newline, and an empty list gives an empty text.
std::string lines_text(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

TEST(CahierVtFold, GoldenLogEffectiveBookAndSummary) {
  const CahierVt& book = fixture_book();
  const auto log = golden_log(book);
  // The log is stored as a fixture too: it must read back as written.
  expect_golden("collaboration_log.json", received_act_list_to_json(log));
  // Read from disk and not from memory, so the parser is tried on the stored file. In writing mode
  // that file has just been made by the line above.
  auto read = received_act_list_from_json(read_file("collaboration_log.json"));
  // The result is dereferenced below, so a parse error must stop the test here and show its text.
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(*read, log);

  const CahierVt effective = apply_vt_acts(book, log);
  expect_golden("collaboration_effective.json", cahier_vt_to_json(effective));
  // Checked by hand: the lone statement on u3 is shown; u1 (snapshot against the agent) and u2 (a snapshot
  // pointage without signer) wait for review and lose their pointage; the decided cell names reserve 1,
  // lifted, so reads "C"; res-1 takes the number its change was received with; res-3 has two heads and
  // no stored form, so it is absent.
  ASSERT_EQ(effective.fiches[0].records.size(), 1u);
  // Of the three operations only u3 has one uncontested, signed statement.
  EXPECT_EQ(effective.fiches[0].records.at("u3").value, "C");
  ASSERT_TRUE(effective.fiches[1].installations[0].cells.contains("op-a"));
  // The cell was stated as "R" on res-1. Act 13 retained it and act 6 lifted the reserve, which
  // turns the mark into "C".
  EXPECT_EQ(effective.fiches[1].installations[0].cells.at("op-a"), "C");
  EXPECT_FALSE(effective.fiches[1].installations[0].cells.contains("op-b"));
  // Res-1 stood first in the stored book and comes last here, after res-2.
  EXPECT_EQ(effective.reserves.back().id, "res-1");
  EXPECT_EQ(effective.reserves.back().number, 7u);
  EXPECT_EQ(effective.reserves.size(), 2u);
  // The row takes the name and visa of the agent, whose statement was retained on op-a. The one by
  // kOther on op-b is not retained, so the name "Luc AUTRE" does not appear.
  EXPECT_EQ(effective.fiches[1].installations[0].name, "Paul DURAND");
  EXPECT_EQ(effective.fiches[1].installations[0].visa, "PDU");

  // The summary is made from the stored book and the raw log, not from the effective book computed
  // above.
  expect_golden("collaboration_summary.txt", lines_text(vt_summary_lines(book, log)));

  CahierVt closed = book;
  closed.state = "closed";
  // The log is unchanged and only the state of the book differs, so any difference from the first
  // result comes from the closing.
  const CahierVt closed_effective = apply_vt_acts(closed, log);
  expect_golden("collaboration_closed.json", cahier_vt_to_json(closed_effective));
  // On a closed book the statements of the log leave the fiches alone. What may still change is
  // the mark of a pointage whose reserve has been lifted.
  EXPECT_EQ(closed_effective.fiches, [&] {
    CahierVt marked = closed;
    // The numbers come from the effective reserves because the lift of res-1 exists only in the
    // log, not in the stored book.
    mark_lifted_reserve_pointages(marked, lifted_reserve_numbers(closed_effective.reserves));
    return marked.fiches;
  }());
}

TEST(CahierVtFold, VirtualStatementsOfAStart) {
  const CahierVt& book = fixture_book();
  Received start = received(event(1, kManager, act_of(Start{book})));
  // The result keeps the start at index 0 and puts the statements drawn from its snapshot behind
  // it: u1, u2, then the cells. The indexes used below rely on that order.
  const auto index = index_vt_acts(std::vector<Received>{start});
  // u1, u2 and the four cells: six virtual statements after the start.
  ASSERT_EQ(index.size(), 7u);
  const auto& u1 = index[1];
  EXPECT_EQ(std::get<Statement>(u1.event.action.value).target, kUnitU1);
  // The statement is attributed to the signer in the snapshot, not to kManager who sent the start.
  EXPECT_EQ(u1.event.actor, "agent-1");
  // The image is taken from the signatures stored in the book, here under the key PMA, so the
  // virtual statement holds it itself.
  EXPECT_EQ(std::get<Statement>(u1.event.action.value).signature, book.signatures.at("PMA"));
  // R1 names reserve 1 of the snapshot.
  const auto& u2 = std::get<Statement>(index[2].event.action.value);
  // The pointage "R1" is split in two, the bare value "R" and the id of the reserve bearing number
  // 1.
  EXPECT_EQ(u2.record.value, "R");
  EXPECT_EQ(u2.reserve_id, "res-1");
  // "r2 " is no reference for the expansion.
  const auto& r2 = std::get<Statement>(index[5].event.action.value);
  // The text is kept as it was, with its lower case and its trailing space, and is not turned into
  // "R" with a reserve id.
  EXPECT_EQ(r2.record.value, "r2 ");
  EXPECT_TRUE(r2.inherited_column_signature);
  // Expanding again adds nothing; the id follows the canonical target key.
  EXPECT_EQ(index_vt_acts(index).size(), index.size());
  Received one = start;
  // Written out in full so that the expected id can be worked out from the text quoted below,
  // without going through act_id.
  one.event.id = *qv::json::Uuid::parse("00000000-0000-0000-0000-000000000001");
  const auto only = index_vt_acts(std::vector<Received>{one});
  // ["00000000-0000-0000-0000-000000000001",{"fiche":"f-unit","installation":"","operation":"u1"}]
  EXPECT_EQ(only[1].event.id.to_string(), "6252eb48-e951-a68d-ca4d-67d3f43b620c");
}

TEST(CahierVtSummary, PointagesUnchanged) {
  const CahierVt& book = fixture_book();
  CahierVt edited = book;
  // The title and a fiche's observations may change freely, as neither records what was found at a
  // point.
  edited.header.title += " bis";
  edited.fiches[0].observations = "autre";
  EXPECT_TRUE(vt_pointages_unchanged(book, edited));
  // The value is untouched, but the measure belongs to the record of the point and counts as a
  // change too.
  edited.fiches[0].records.at("u1").measure = "12";
  EXPECT_FALSE(vt_pointages_unchanged(book, edited));
  // Going back to the original before an edit leaves one difference at a time, so the verdict can
  // be tied to it.
  edited = book;
  edited.fiches[1].installations[0].cells["op-a"] = "NC";
  EXPECT_FALSE(vt_pointages_unchanged(book, edited));
  edited = book;
  // The label and the signed name of an installation are left out of the comparison; only its
  // cells are touched by the rule tried above.
  edited.fiches[1].installations[0].label = "autre";
  edited.fiches[1].installations[0].signed_name = "autre";
  EXPECT_TRUE(vt_pointages_unchanged(book, edited));
  edited = book;
  // The new fiche brings the records of the one it copies. Although the existing fiches are
  // identical, those extra pointages count as a change.
  Fiche extra = book.fiches[0];
  extra.id = "f-new";
  edited.fiches.push_back(extra);
  EXPECT_FALSE(vt_pointages_unchanged(book, edited));
}

// A lot covers only its assignee's statements, and two lots of one sheet for two assignees are no concurrent
// assignment.
TEST(CahierVtSummary, ALotCoversOnlyItsAssigneesStatements) {
  Scenario s;
  // The fiche does have a lot, but for kOther. The agent's statement in act 11 is therefore
  // outside any lot of its author.
  s.log.push_back(received(event(10, kManager, act_of(Assign{Lot{"f-unit", std::nullopt, kOther, "Luc AUTRE"}, {}}))));
  s.log.push_back(received(event(11, kAgent, act_of(statement_on(s.book, kUnitU3, kAgent)))));
  // Both lines are compared in full, so they must match the summary's wording exactly. The name
  // comes from the agent's acts.
  const std::string uncovered = "f-unit : attribuer un lot à Paul DURAND pour recevoir sa transmission";
  const std::string concurrent = "f-unit : attributions concurrentes à vérifier";
  // Computes the summary anew at each call and reads the scenario by reference, so the acts pushed
  // between the checks are taken into account.
  auto has = [&](const std::string& line) {
    const auto lines = vt_summary_lines(s.book, s.log);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(has(uncovered));
  s.log.push_back(received(event(12, kManager, act_of(Assign{Lot{"f-unit", std::nullopt, kAgent, "Paul DURAND"}, {}}))));
  // Act 12 gives the agent a lot of the same fiche, so the statement is covered and the line goes
  // away.
  EXPECT_FALSE(has(uncovered));
  // Acts 10 and 12 both cover f-unit without replacing each other, but their assignees differ, so
  // they can stand side by side.
  EXPECT_FALSE(has(concurrent));
  // This repeats act 12 for the same assignee without naming it as replaced. Two standing lots of
  // one fiche for one person are what the summary reports as concurrent.
  s.log.push_back(received(event(13, kManager, act_of(Assign{Lot{"f-unit", std::nullopt, kAgent, "Paul DURAND"}, {}}))));
  EXPECT_TRUE(has(concurrent));
}

}  // namespace

}  // namespace unit_protocol_cahier_vt_collaboration
