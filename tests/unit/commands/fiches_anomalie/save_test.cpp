// The save command and the store it writes: numbering per class, revision check, refusals that leave
// nothing behind, the queued replication operation and the settings of the project.

#include <gtest/gtest.h>

#include <string>

#include "domain/messages.hpp"
#include "domain/time.hpp"
#include "guards/project_access.hpp"
#include "protocol/envelope.hpp"
#include "database/sync/outbox.hpp"
#include "protocol/validity.hpp"
#include "support.hpp"

namespace unit_commands_fiches_anomalie_save {
namespace {

using namespace qv::fiches_anomalie_test;
using nlohmann::json;

// Both ways into `fa_save` pass through this fixture: a missing id makes a creation, a given id
// with a revision makes a change to a stored sheet. `save_ok` expects the save to pass and hands
// back the answer, `refused` hands back only the refusal text, so a test reads as a sequence of
// saves and messages over one shared database.
class FaSave : public FaStore {
 protected:
  json save_ok(const FicheAnomalie& s, std::optional<std::string> id = std::nullopt, std::int64_t revision = 0) {
    auto r = fa::fa_save(*state, kProject, std::move(id), revision, s);
    EXPECT_TRUE(r) << message_of(r);
    // A refusal has already been recorded as a failure here, and the null json handed back makes
    // the caller's next `.at(...)` throw, so a test that reads the answer stops there.
    return r ? *r : json();
  }
  std::string refused(const FicheAnomalie& s, std::optional<std::string> id = std::nullopt,
                      std::int64_t revision = 0, const std::string& project = kProject) {
    return message_of(fa::fa_save(*state, project, std::move(id), revision, s));
  }
  // A new sheet whose text `set` puts in place is saved at `limit` bytes and refused with `message` one byte
  // over; bytes, not characters: the text at the limit ends with a two-byte "é".
  void expect_limit(void (*set)(FicheAnomalie&, const std::string&), std::size_t limit, const std::string& message) {
    // With a limit of 300 this is 298 "x" and one "é": 300 bytes but 299 characters. Adding one
    // "x" gives 301 bytes in 300 characters, which a check counting characters would let through.
    // The subtraction is unsigned, so a limit under 2 would wrap; the smallest one passed in is
    // 40.
    const std::string at_limit = std::string(limit - 2, 'x') + "é";
    FicheAnomalie at = sheet("VT");
    set(at, at_limit);
    // This sheet stays stored, so each call adds exactly one row when the rule holds. The callers
    // compare their final row count with the number of fields they tried.
    save_ok(at);
    FicheAnomalie over = sheet("VT");
    set(over, at_limit + "x");
    EXPECT_EQ(refused(over), message);
  }
};

// "VT" and "Essais" draw from one counter and "Contrôles" from another. The saves therefore get VT
// 1, Essais 2 and Contrôles 1, then the VT counter jumps to 40 and goes on from there.
TEST_F(FaSave, NewSheetsAreNumberedWithinTheirClass) {
  const json first = save_ok(sheet("VT"));
  EXPECT_EQ(first.at("fa").at("number"), 1);
  EXPECT_EQ(first.at("revision"), 1);
  EXPECT_TRUE(first.at("sync").is_null());  // unbound: nothing queued
  EXPECT_EQ(first.at("fa").at("createdBy"), kUser);
  // The expected time is read from the fixture's clock after the save, so this equality needs the
  // clock to stand still between the two.
  EXPECT_EQ(first.at("fa").at("createdAt"), qv::time::format_rfc3339(clock.wall()));
  EXPECT_EQ(save_ok(sheet("Essais")).at("fa").at("number"), 2);
  EXPECT_EQ(save_ok(sheet("Contrôles")).at("fa").at("number"), 1);
  // A number typed on the sheet is kept even when it leaves a gap, here 3 to 39. The next
  // automatic number follows the highest one in use, giving 41 and not the free 3.
  EXPECT_EQ(save_ok(sheet("VT", 40)).at("fa").at("number"), 40);
  EXPECT_EQ(save_ok(sheet("VT")).at("fa").at("number"), 41);

  // The clash is found across the class and not the origin: 40 was taken by a VT sheet, an Essais
  // sheet cannot have it, and the message names the class as "VT".
  EXPECT_EQ(refused(sheet("Essais", 40)), "Le numéro FA VT n°40 est déjà utilisé sur ce chantier.");
  EXPECT_EQ(refused(sheet("Contrôles", 1)), "Le numéro FA contrôles n°1 est déjà utilisé sur ce chantier.");
  // A creation starts at revision 1 whatever revision the page sent.
  EXPECT_EQ(fa::fa_save(*state, kProject, std::nullopt, 7, sheet("Contrôles", 90))->at("revision"), 1);
  // Six sheets are kept: 1, 2, 40 and 41 in the VT class, 1 and 90 in the other. The two clashes
  // left neither a row nor an audit event.
  EXPECT_EQ(count("SELECT count(*) FROM fiches_anomalie"), 6);
  EXPECT_EQ(count("SELECT count(*) FROM audit_events WHERE action='fiche_anomalie.save'"), 6);
  // The stored payload is the compact text in declared order.
  EXPECT_TRUE(text("SELECT payload FROM fiches_anomalie WHERE number=40").starts_with(R"({"number":40,"status":)"));
}

// The number counter at its top: 99999 is the last number given; the next creation is refused with a clear
// error, never numbered past the top nor wrapped, and writes nothing.
TEST_F(FaSave, TheLastNumberIsGivenThenCreationsAreRefused) {
  // Typing 99998 brings the counter one step below its top at once, so the next automatic number
  // is the last one allowed.
  EXPECT_EQ(save_ok(sheet("VT", 99998)).at("fa").at("number"), 99998);
  EXPECT_EQ(save_ok(sheet("VT")).at("fa").at("number"), 99999);
  const auto rows = count("SELECT count(*) FROM fiches_anomalie");
  // The automatic number would be 100000 here, and it meets the same range rule as the 100000
  // typed on the next sheet, hence the same message for both.
  EXPECT_EQ(refused(sheet("VT")), "FA incomplète : numéro de FA invalide.");
  EXPECT_EQ(refused(sheet("VT", 100000)), "FA incomplète : numéro de FA invalide.");
  EXPECT_EQ(count("SELECT count(*) FROM fiches_anomalie"), rows);
  // The other class keeps its own counter.
  EXPECT_EQ(save_ok(sheet("Contrôles")).at("fa").at("number"), 1);
}

// Each text of the sheet at its limit is saved; one byte more answers "texte trop long", field by field in
// the order the rules test them. The creator and the creation time are set by the save itself, so they are
// held on a change, where a text within its limit reaches the identity rule instead.
TEST_F(FaSave, EachTextIsKeptAtItsLimitAndRefusedOneByteOver) {
  using Set = void (*)(FicheAnomalie&, const std::string&);
  struct Field {
    const char* name;
    std::size_t limit;
    Set set;
  };
  // The lambdas must capture nothing, since only then do they convert to the plain function
  // pointer `Set`; the text to place comes in as an argument instead.
  const Field fields[] = {
      {"orderNumber", 300, [](auto& s, const auto& t) { s.order_number = t; }},
      {"poste", 300, [](auto& s, const auto& t) { s.poste = t; }},
      {"centre", 300, [](auto& s, const auto& t) { s.centre = t; }},
      {"installation", 300, [](auto& s, const auto& t) { s.installation = t; }},
      {"installationName", 300, [](auto& s, const auto& t) { s.installation_name = t; }},
      {"referenceDocs", 600, [](auto& s, const auto& t) { s.reference_docs = t; }},
      {"indice", 40, [](auto& s, const auto& t) { s.indice = t; }},
      {"description", 8000, [](auto& s, const auto& t) { s.description = t; }},
      {"proposals", 8000, [](auto& s, const auto& t) { s.proposals = t; }},
      {"cancelReason", 8000, [](auto& s, const auto& t) { s.cancel_reason = t; }},
  };
  for (const Field& f : fields) {
    SCOPED_TRACE(f.name);
    expect_limit(f.set, f.limit, "FA incomplète : texte trop long.");
  }
  // One row per field: the text at its limit was stored, the one a byte over was not.
  EXPECT_EQ(count("SELECT count(*) FROM fiches_anomalie"), static_cast<std::int64_t>(std::size(fields)));

  const json created = save_ok(sheet("VT"));
  const std::string id = created.at("id");
  // The sheet is read back from the answer so that it carries the number, creator and creation
  // time the save gave it. A change that lacked them would differ from the stored sheet in more
  // than the field under test.
  const FicheAnomalie stored = *qv::protocol::fiche_anomalie::fiche_anomalie_from_value_ref(created.at("fa"));
  const std::pair<const char*, std::size_t> stamps[] = {{"createdBy", 100}, {"createdAt", 64}};
  for (const auto& [name, limit] : stamps) {
    SCOPED_TRACE(name);
    for (std::size_t bytes : {limit, limit + 1}) {
      // Each attempt starts again from the stored sheet, so only one stamp is altered at a time.
      // All four attempts send revision 1: none is saved, so the stored revision never moves, and
      // a stray success would show up as a stale answer on the next attempt.
      FicheAnomalie s = stored;
      (std::string(name) == "createdBy" ? s.created_by : s.created_at) = std::string(bytes, 'x');
      EXPECT_EQ(refused(s, id, 1), bytes == limit ? "FA incomplète : vérifiez les champs." : "FA incomplète : texte trop long.");
    }
  }
}

// The texts inside the photo list, the reserve link, the signed steps, the decision and the closure, each at
// its limit and one byte over, answering the message of the part that holds it.
TEST_F(FaSave, EachNestedTextIsKeptAtItsLimitAndRefusedOneByteOver) {
  namespace pfa = qv::protocol::fiche_anomalie;
  using Set = void (*)(FicheAnomalie&, const std::string&);
  struct Field {
    const char* name;
    std::size_t limit;
    Set set;
    const char* message;
  };
  // Static, because the lambdas below use it and may not capture a local variable without losing
  // their conversion to `Set`.
  static const pfa::Signature kStep{"Anne", "MOE", "2024-03-01", ""};
  // The text at its limit has to be saved, so each row fills in whatever else its part needs and
  // leaves `t` as the only thing that can be wrong. The decision and closure rows keep the status
  // `sheet` gave: these parts are checked when present, whatever the status calls for.
  const Field fields[] = {
      {"a photo", 64, [](auto& s, const auto& t) { s.photos = {"p1", t}; }, "photos invalides (12 au plus)"},
      {"reserve cahierId", 64, [](auto& s, const auto& t) { s.reserve = pfa::ReserveLink{t, "r", 1, ""}; },
       "réserve d'origine invalide"},
      {"reserve reserveId", 64, [](auto& s, const auto& t) { s.reserve = pfa::ReserveLink{"c", t, 1, ""}; },
       "réserve d'origine invalide"},
      {"reserve cahierTitle", 300, [](auto& s, const auto& t) { s.reserve = pfa::ReserveLink{"c", "r", 1, t}; },
       "réserve d'origine invalide"},
      {"sent name", 300,
       [](auto& s, const auto& t) { s.status = "envoyee"; s.sent = pfa::Signature{t, "", "2024-03-01", ""}; },
       "signature incomplète (nom et date AAAA-MM-JJ)"},
      {"sent function", 300,
       [](auto& s, const auto& t) { s.status = "envoyee"; s.sent = pfa::Signature{"A", t, "2024-03-01", ""}; },
       "signature incomplète (nom et date AAAA-MM-JJ)"},
      {"acknowledged account", 100,
       [](auto& s, const auto& t) {
         // "ar_moe" is saved only with both steps present, so `sent` takes a complete signature
         // and the account text in `acknowledged` is left as the sole cause of a refusal.
         s.status = "ar_moe";
         s.sent = kStep;
         s.acknowledged = pfa::Signature{"A", "", "2024-03-02", t};
       },
       "signature incomplète (nom et date AAAA-MM-JJ)"},
      {"decision studyBy", 300, [](auto& s, const auto& t) { s.decision = pfa::Decision{{}, "", t, "", ""}; },
       "décision MOE invalide"},
      {"decision observations", 8000, [](auto& s, const auto& t) { s.decision = pfa::Decision{{}, "", "", t, ""}; },
       "décision MOE invalide"},
      {"decision", 8000, [](auto& s, const auto& t) { s.decision = pfa::Decision{{}, "", "", "", t}; },
       "décision MOE invalide"},
      {"closure observation", 8000,
       [](auto& s, const auto& t) { s.closure = pfa::Closure{t, kStep}; }, "clôture incomplète (nom et date)"},
      {"closure signer", 300,
       [](auto& s, const auto& t) { s.closure = pfa::Closure{"", pfa::Signature{t, "", "2024-03-01", ""}}; },
       "clôture incomplète (nom et date)"},
      {"closure account", 100,
       [](auto& s, const auto& t) { s.closure = pfa::Closure{"", pfa::Signature{"A", "", "2024-03-01", t}}; },
       "clôture incomplète (nom et date)"},
  };
  for (const Field& f : fields) {
    SCOPED_TRACE(f.name);
    // The table holds only the middle of each message; the prefix and the final full stop are the
    // same for every rule of this kind.
    expect_limit(f.set, f.limit, std::string("FA incomplète : ") + f.message + ".");
  }
  EXPECT_EQ(count("SELECT count(*) FROM fiches_anomalie"), static_cast<std::int64_t>(std::size(fields)));
}

// One sheet is taken from creation to cancellation, and its revision goes 1, 2, 3, 4. Each refusal
// in between is sent with the revision stored at that moment, except the one that tests the stale
// case, so the message comes from the rule under test.
TEST_F(FaSave, ChangesCheckTheRevisionTheProjectAndTheRules) {
  const json created = save_ok(sheet());
  const std::string id = created.at("id");
  FicheAnomalie s = *qv::protocol::fiche_anomalie::fiche_anomalie_from_value_ref(created.at("fa"));

  s.subject = "Relais remplacé";
  const json changed = save_ok(s, id, 1);
  EXPECT_EQ(changed.at("revision"), 2);
  EXPECT_EQ(changed.at("fa").at("number"), 1);  // its own number is no clash

  s.subject = "Encore";
  // The sheet is at revision 2 since the last save, so a page still holding revision 1 would
  // overwrite a change it has not seen.
  EXPECT_EQ(refused(s, id, 1), fa::kStaleMessage);
  // The revision is right this time; only the project differs from the one the sheet belongs to.
  EXPECT_EQ(refused(s, id, 2, kOtherProject), fa::kOtherProjectMessage);
  // An id that is given but matches no sheet is refused, and is not taken as a request to create
  // one.
  EXPECT_EQ(refused(s, "", 2), fa::kNotFoundMessage);
  // The sheet is the only row, so the query needs no filter. It still holds the subject of the
  // accepted change and revision 2, so none of the three refusals wrote anything.
  EXPECT_EQ(text("SELECT json_extract(payload,'$.subject')||'|'||revision FROM fiches_anomalie"), "Relais remplacé|2");

  FicheAnomalie other_creator = s;
  other_creator.created_by = "x";
  EXPECT_EQ(refused(other_creator, id, 2), "FA incomplète : vérifiez les champs.");
  FicheAnomalie invalid = s;
  // A poste made of spaces alone counts as missing.
  invalid.poste = " ";
  EXPECT_EQ(refused(invalid, id, 2), "FA incomplète : poste / centre manquant.");
  // `s` still carries the subject "Encore" that was refused earlier for other reasons. It is
  // accepted here together with the sending, because the stored sheet is not yet sent and its
  // texts are still free to change.
  FicheAnomalie sent = s;
  sent.status = "envoyee";
  sent.sent = qv::protocol::fiche_anomalie::Signature{"Anne", "", "2024-03-01", ""};
  save_ok(sent, id, 2);
  FicheAnomalie edited = sent;
  edited.subject = "Autre";
  EXPECT_EQ(refused(edited, id, 3), fa::kSentFrozenMessage);
  // Cancelling a sent sheet is allowed, since the status and the reason are not among the frozen
  // fields. After that nothing moves any more, not even the reason, which is what the last refusal
  // shows.
  FicheAnomalie cancelled = sent;
  cancelled.status = "annulee";
  cancelled.cancel_reason = "doublon";
  save_ok(cancelled, id, 3);
  cancelled.cancel_reason = "erreur";
  EXPECT_EQ(refused(cancelled, id, 4), fa::kClosedMessage);
  // Four events for four saves: creation, new subject, sending and cancellation. The refusals
  // leave no audit event.
  EXPECT_EQ(count("SELECT count(*) FROM audit_events WHERE action='fiche_anomalie.save'"), 4);
}

// Once sent, each frozen field stays as sent, through the acknowledgement too; the later steps still move.
// Each status needs its step, and only its step stands for it: "ar_moe" is sent and acknowledged, both, never an
// acknowledgement alone. A refusal keeps nothing; the same sheet saves once its steps are there.
TEST_F(FaSave, EachStatusIsSavedOnlyWithTheStepsItNeeds) {
  namespace pfa = qv::protocol::fiche_anomalie;
  const pfa::Signature step{"Anne", "MOE", "2024-03-01", ""};
  const std::string missing = "FA incomplète : étape manquante pour ce statut.";
  struct Case {
    const char* name;
    void (*set)(FicheAnomalie&, const pfa::Signature&);
    bool saved;
  };
  // The rule works both ways: "a_envoyer" is refused when a sending signature is already there,
  // with the same message as a lacking step. "cloturee" needs its closure and nothing earlier, so
  // it is saved here without being sent or acknowledged, while an acknowledgement cannot stand in
  // for the closure.
  const Case cases[] = {
      {"a_envoyer, not sent", [](auto&, const auto&) {}, true},
      {"a_envoyer, already sent", [](auto& f, const auto& st) { f.sent = st; }, false},
      {"envoyee, not sent", [](auto& f, const auto&) { f.status = "envoyee"; }, false},
      {"envoyee, sent", [](auto& f, const auto& st) { f.status = "envoyee"; f.sent = st; }, true},
      {"ar_moe, sent only", [](auto& f, const auto& st) { f.status = "ar_moe"; f.sent = st; }, false},
      {"ar_moe, acknowledged only", [](auto& f, const auto& st) { f.status = "ar_moe"; f.acknowledged = st; }, false},
      {"ar_moe, sent and acknowledged",
       [](auto& f, const auto& st) {
         f.status = "ar_moe";
         f.sent = st;
         f.acknowledged = st;
       },
       true},
      {"cloturee, acknowledged but no closure", [](auto& f, const auto& st) { f.status = "cloturee"; f.acknowledged = st; },
       false},
      {"cloturee, closed", [](auto& f, const auto& st) { f.status = "cloturee"; f.closure = pfa::Closure{"", st}; }, true},
      {"annulee, no reason", [](auto& f, const auto&) { f.status = "annulee"; }, false},
      {"annulee, a reason", [](auto& f, const auto&) { f.status = "annulee"; f.cancel_reason = "Doublon"; }, true},
  };
  std::int64_t kept = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FicheAnomalie f = sheet("VT");
    c.set(f, step);
    if (c.saved) {
      save_ok(f);
      ++kept;
    } else {
      EXPECT_EQ(refused(f), missing);
    }
    // Counted after each case and not once at the end, so a refusal that wrote a row fails under
    // its own case name. Five of the cases are saved.
    EXPECT_EQ(count("SELECT count(*) FROM fiches_anomalie"), kept);
  }
  // A stored sheet answered by the MOE without having been sent is refused as well.
  const json created = save_ok(sheet("VT"));
  FicheAnomalie answered = *pfa::fiche_anomalie_from_value_ref(created.at("fa"));
  answered.status = "ar_moe";
  answered.acknowledged = step;
  // The same rule holds for a change: revision 1 is the current one, so the missing sending step
  // is what refuses it, and the stored status and revision stay as they were.
  EXPECT_EQ(refused(answered, created.at("id").get<std::string>(), 1), missing);
  EXPECT_EQ(text("SELECT json_extract(payload,'$.status')||'|'||revision FROM fiches_anomalie WHERE id='" +
                 created.at("id").get<std::string>() + "'"),
            "a_envoyer|1");
}

TEST_F(FaSave, ASentSheetKeepsEveryFrozenFieldThroughTheAcknowledgement) {
  namespace pfa = qv::protocol::fiche_anomalie;
  FicheAnomalie first = sheet("VT");
  // The link must be there from the start: several changes below write through `f.reserve->`,
  // which needs a value, and the row that removes the link would otherwise change nothing.
  first.reserve = pfa::ReserveLink{"cahier-1", "res-1", 3, "12-A"};
  const json created = save_ok(first);
  const std::string id = created.at("id");
  FicheAnomalie s = *pfa::fiche_anomalie_from_value_ref(created.at("fa"));
  s.status = "envoyee";
  s.sent = pfa::Signature{"Anne", "", "2024-03-01", ""};
  save_ok(s, id, 1);

  using Change = void (*)(FicheAnomalie&);
  // Each row changes a single field of the sheet as stored. The two flags are flipped instead of
  // set, so the new value differs whatever the stored one was. The last row writes through
  // `f.sent->` and so needs a sheet already sent.
  const std::pair<const char*, Change> frozen[] = {
      {"origin VT to Essais", [](auto& f) { f.origin = "Essais"; }},
      {"orderNumber", [](auto& f) { f.order_number = "OT 7"; }},
      {"poste", [](auto& f) { f.poste = "PRS 13"; }},
      {"centre", [](auto& f) { f.centre = "Nord"; }},
      {"installation", [](auto& f) { f.installation = "CV 12"; }},
      {"installationName", [](auto& f) { f.installation_name = "Circuit 12"; }},
      {"referenceDocs", [](auto& f) { f.reference_docs = "IN 1234"; }},
      {"indice", [](auto& f) { f.indice = "B"; }},
      {"subject", [](auto& f) { f.subject = "Autre"; }},
      {"description", [](auto& f) { f.description = "Plus de détails"; }},
      {"proposals", [](auto& f) { f.proposals = "Remplacer"; }},
      {"blocking", [](auto& f) { f.blocking = !f.blocking; }},
      {"reprise", [](auto& f) { f.reprise = !f.reprise; }},
      {"reserve removed", [](auto& f) { f.reserve.reset(); }},
      {"reserve of another book", [](auto& f) { f.reserve->cahier_id = "cahier-2"; }},
      {"another reserve", [](auto& f) { f.reserve->reserve_id = "res-2"; }},
      {"reserve number", [](auto& f) { f.reserve->reserve_number = 4; }},
      {"reserve book title", [](auto& f) { f.reserve->cahier_title = "12-B"; }},
      {"a photo", [](auto& f) { f.photos = {"p1"}; }},
      {"sent date", [](auto& f) { f.sent->date = "2024-03-02"; }},
  };
  // `stored` and `revision` must match what the database holds, or the stale answer would come
  // instead of the frozen one. No attempt is saved, so one revision serves for the whole table.
  auto every_frozen_field_refused = [&](const FicheAnomalie& stored, std::int64_t revision) {
    for (const auto& [name, change] : frozen) {
      SCOPED_TRACE(name);
      FicheAnomalie next = stored;
      change(next);
      EXPECT_EQ(refused(next, id, revision), fa::kSentFrozenMessage);
    }
  };
  every_frozen_field_refused(s, 2);

  s.status = "ar_moe";
  s.acknowledged = pfa::Signature{"Bob", "MOE", "2024-03-06", ""};
  save_ok(s, id, 2);
  // The acknowledgement was accepted because it left every frozen field alone. Running the same
  // table again at revision 3 shows that the new status does not loosen the freeze.
  every_frozen_field_refused(s, 3);
  // The decision comes after the sending and is not frozen, so it can still be added and takes the
  // sheet to revision 4.
  s.decision = pfa::Decision{{}, "2024-03-07", "Bob", "", "Reprendre le câblage"};
  save_ok(s, id, 3);
  EXPECT_EQ(text("SELECT json_extract(payload,'$.reserve.reserveId')||'|'||revision FROM fiches_anomalie"), "res-1|4");
}

TEST_F(FaSave, ReadersAgentsAndClosedProjectsAreRefused) {
  // Only the other project is archived. `kProject` stays open, so the refusals that follow come
  // from the account and not from the state of the project.
  ASSERT_TRUE(db->execute("UPDATE projects SET status='archived' WHERE id=?1", std::string(kOtherProject)));
  EXPECT_EQ(refused(sheet(), std::nullopt, 0, kOtherProject),
            "Ce chantier est terminé ou archivé. Rouvrez-le pour le modifier.");
  sign_in("reader", "00000000-0000-4000-8000-0000000000b2");
  EXPECT_EQ(refused(sheet()), "Le compte lecteur est en consultation seule.");
  sign_in("technician");
  // The technician's account passes where the reader's did not, but the "agent" role bound here is
  // not enough to manage sheets, which gives a refusal of its own.
  bind("agent");
  EXPECT_EQ(refused(sheet()), fa::kManagerRequiredMessage);
  EXPECT_EQ(count("SELECT count(*) FROM fiches_anomalie"), 0);
  // The outbox is checked too: a refused sheet must not be queued for the other workstations
  // either.
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox"), 0);
}

TEST_F(FaSave, BoundWorkstationQueuesTheSheetAsTheBoundAccount) {
  bind();
  const json created = save_ok(sheet());
  EXPECT_EQ(created.at("sync"), "pending");
  // Once the workstation is bound, the creator is the bound account and no longer the local user,
  // as it is in the unbound case.
  EXPECT_EQ(created.at("fa").at("createdBy"), kAccount);
  const std::string id = created.at("id");
  EXPECT_EQ(text("SELECT kind||'|'||entity_id||'|'||status FROM sync_outbox"), "fiche_anomalie|" + id + "|pending");
  // The queued text is parsed back as the protocol reads it, then checked for its type, its number
  // and its validity. The number must already be the one given by the save, not the blank one the
  // sheet came in with.
  auto op = qv::protocol::operation_from_json(text("SELECT request_json FROM sync_outbox"));
  ASSERT_TRUE(op) << op.error().message;
  const auto* queued = op->payload.get_if<qv::protocol::FicheAnomalie>();
  ASSERT_NE(queued, nullptr);
  EXPECT_EQ(queued->number, 1u);
  EXPECT_TRUE(qv::database::payload_is_valid(op->payload));

  // The list shows the status of each sheet's newest operation.
  auto list = fa::fa_list(*state, kProject);
  ASSERT_TRUE(list) << message_of(list);
  EXPECT_EQ(list->at("items")[0].at("sync"), "pending");
  // Both rows name the same sheet. The one of the other kind is inserted last, so a lookup that
  // took the newest row without looking at the kind would answer "rejected" instead of "conflict".
  ASSERT_TRUE(db->execute("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,"
                          "created_at) VALUES('later',?1,?2,'fiche_anomalie','{}','conflict','t'),"
                          "('other-kind',?1,?2,'cahier_vt_act','{}','rejected','t')",
                          id, std::string(kProject)));
  list = fa::fa_list(*state, kProject);
  EXPECT_EQ(list->at("items")[0].at("sync"), "conflict");
}

// Every text of the sheet reaches the register and the sheet's documents, so each one is held to what XML
// can carry: the characters on either side of each limit, in every field.
TEST_F(FaSave, EveryTextRefusesTheCharactersXmlCannotHold) {
  using Set = void (*)(FicheAnomalie&, const std::string&);
  // Many of these texts would break another rule as well: an altered status or origin is no known
  // value, an altered date is no date, and a signature sits on a sheet not yet sent. Expecting the
  // character message everywhere therefore also fixes that this check runs before those rules.
  const std::pair<const char*, Set> fields[] = {
      {"status", [](auto& s, const auto& t) { s.status = t; }},
      {"origin", [](auto& s, const auto& t) { s.origin = t; }},
      {"orderNumber", [](auto& s, const auto& t) { s.order_number = t; }},
      {"poste", [](auto& s, const auto& t) { s.poste = t; }},
      {"centre", [](auto& s, const auto& t) { s.centre = t; }},
      {"installation", [](auto& s, const auto& t) { s.installation = t; }},
      {"installationName", [](auto& s, const auto& t) { s.installation_name = t; }},
      {"referenceDocs", [](auto& s, const auto& t) { s.reference_docs = t; }},
      {"indice", [](auto& s, const auto& t) { s.indice = t; }},
      {"subject", [](auto& s, const auto& t) { s.subject = t; }},
      {"description", [](auto& s, const auto& t) { s.description = t; }},
      {"proposals", [](auto& s, const auto& t) { s.proposals = t; }},
      {"cancelReason", [](auto& s, const auto& t) { s.cancel_reason = t; }},
      {"sent name", [](auto& s, const auto& t) { s.sent = qv::protocol::fiche_anomalie::Signature{t, "", "2024-01-15", ""}; }},
      {"sent function", [](auto& s, const auto& t) { s.sent = qv::protocol::fiche_anomalie::Signature{"A", t, "2024-01-15", ""}; }},
      {"sent date", [](auto& s, const auto& t) { s.sent = qv::protocol::fiche_anomalie::Signature{"A", "", t, ""}; }},
      {"sent account", [](auto& s, const auto& t) { s.sent = qv::protocol::fiche_anomalie::Signature{"A", "", "2024-01-15", t}; }},
      {"acknowledged name", [](auto& s, const auto& t) { s.acknowledged = qv::protocol::fiche_anomalie::Signature{t, "", "2024-01-15", ""}; }},
      {"acknowledged account",
       [](auto& s, const auto& t) { s.acknowledged = qv::protocol::fiche_anomalie::Signature{"A", "", "2024-01-15", t}; }},
      {"decision study date", [](auto& s, const auto& t) { s.decision = qv::protocol::fiche_anomalie::Decision{{}, t, "", "", ""}; }},
      {"decision study by", [](auto& s, const auto& t) { s.decision = qv::protocol::fiche_anomalie::Decision{{}, "", t, "", ""}; }},
      {"decision observations", [](auto& s, const auto& t) { s.decision = qv::protocol::fiche_anomalie::Decision{{}, "", "", t, ""}; }},
      {"decision", [](auto& s, const auto& t) { s.decision = qv::protocol::fiche_anomalie::Decision{{}, "", "", "", t}; }},
      {"closure observation",
       [](auto& s, const auto& t) { s.closure = qv::protocol::fiche_anomalie::Closure{t, qv::protocol::fiche_anomalie::Signature{"A", "", "2024-01-15", ""}}; }},
      {"closure signer", [](auto& s, const auto& t) { s.closure = qv::protocol::fiche_anomalie::Closure{"", qv::protocol::fiche_anomalie::Signature{t, "", "2024-01-15", ""}}; }},
      {"closure function",
       [](auto& s, const auto& t) { s.closure = qv::protocol::fiche_anomalie::Closure{"", qv::protocol::fiche_anomalie::Signature{"A", t, "2024-01-15", ""}}; }},
      {"closure date", [](auto& s, const auto& t) { s.closure = qv::protocol::fiche_anomalie::Closure{"", qv::protocol::fiche_anomalie::Signature{"A", "", t, ""}}; }},
      {"closure account",
       [](auto& s, const auto& t) { s.closure = qv::protocol::fiche_anomalie::Closure{"", qv::protocol::fiche_anomalie::Signature{"A", "", "2024-01-15", t}}; }},
      {"a photo", [](auto& s, const auto& t) { s.photos = {"p1", t}; }},
  };
  // The single-byte entries sit right beside characters that are kept: 0x08 comes just before tab,
  // 0x0b and 0x0c lie between line feed and carriage return, 0x1f comes just before space. The
  // last two entries are three-byte sequences. A NUL cannot be listed this way, as it would end
  // the C string.
  const char* refused_characters[] = {"\x01", "\x08", "\x0b", "\x0c", "\x1f", "\xEF\xBF\xBE", "\xEF\xBF\xBF"};
  for (const auto& [field, set] : fields) {
    for (const char* c : refused_characters) {
      // Inside the text, as its first character and as its last.
      for (const std::string& t : {std::string("a") + c + "b", std::string(c) + "b", std::string("a") + c}) {
        // The cast keeps a byte above 127 from printing as a negative number where `char` is
        // signed. Only the first byte is shown, so the last two entries both read 239.
        SCOPED_TRACE(std::string(field) + " holding byte " + std::to_string(static_cast<unsigned char>(c[0])) +
                     " in a text of " + std::to_string(t.size()) + " bytes");
        FicheAnomalie s = sheet("VT");
        set(s, t);
        EXPECT_EQ(refused(s), fa::kControlCharacterMessage);
      }
    }
  }
  EXPECT_EQ(count("SELECT count(*) FROM fiches_anomalie"), 0);

  // The neighbours of each limit are kept as typed.
  const std::string accepted = "tab\tline\nreturn\r space \xEF\xBF\xBD \xEF\xBF\xBC \xF0\x90\x80\x80 fin";
  FicheAnomalie s = sheet("VT");
  s.description = accepted;
  s.proposals = accepted;
  const json saved = save_ok(s);
  // The text must come back byte for byte, with the carriage return neither dropped nor turned
  // into a line feed.
  EXPECT_EQ(saved.at("fa").at("description"), accepted);
  EXPECT_EQ(saved.at("fa").at("proposals"), accepted);
  EXPECT_EQ(count("SELECT count(*) FROM fiches_anomalie"), 1);
}

// The guards answer first: a sheet holding a refused character, sent without a session, while writes are paused
// or by a reader, gets the guard's refusal, not the character's.
TEST_F(FaSave, TheGuardsAnswerBeforeTheCharacterCheck) {
  FicheAnomalie s = sheet("VT");
  s.description = "a\x01b";
  sign_out();
  EXPECT_EQ(refused(s), "Session verrouillée. Connectez-vous pour continuer.");
  sign_in("technician");
  // The session is restored first, so that the pause is the only guard left to refuse.
  ASSERT_TRUE(process.pause_writes());
  EXPECT_EQ(refused(s), qv::kWritesPausedMessage);
  // Writes must resume before the reader signs in, otherwise two guards could refuse the same save
  // and the message would not show which one answered.
  process.resume_writes();
  sign_in("reader", "00000000-0000-4000-8000-0000000000b2");
  EXPECT_EQ(refused(s), "Le compte lecteur est en consultation seule.");
  sign_in("technician");
  // With each guard satisfied, the very same sheet now gets the character refusal, which shows it
  // was refusable all along and that the guards had spoken first.
  EXPECT_EQ(refused(s), fa::kControlCharacterMessage);
  EXPECT_EQ(count("SELECT count(*) FROM fiches_anomalie"), 0);
}

TEST_F(FaSave, SettingsAreCleanedAndStoredInTheProjectDetails) {
  ASSERT_TRUE(db->execute("UPDATE projects SET details_json='{\"poste\":\"PN 4\"}' WHERE id=?1",
                          std::string(kProject)));
  // Without the outer spaces this is 99 "x" and two "é", 101 characters. The stored value keeps 99
  // "x" and one "é": the text is trimmed first, then cut at 100 characters and not at 100 bytes,
  // which would split the "é".
  const std::string long_order = "  " + std::string(99, 'x') + "éé  ";
  // Semicolons, commas, line breaks and spaces all separate addresses. They are put in lower case
  // and joined again with "; ", and a repeated address is kept twice.
  auto ok = fa::fa_settings_save(*state, kProject, " MOE@Exemple.FR;b@c.fr,\nd@e.fr  d@e.fr ", long_order);
  ASSERT_TRUE(ok) << ok.error().message();
  // The "poste" key written beforehand is still there: the save merges its two keys into the
  // project's details and does not replace them.
  EXPECT_EQ(text("SELECT details_json FROM projects WHERE id='" + std::string(kProject) + "'"),
            R"({"faOrderNumber":")" + std::string(99, 'x') + R"(é","faRecipients":"moe@exemple.fr; b@c.fr; d@e.fr; d@e.fr","poste":"PN 4"})");
  EXPECT_EQ(count("SELECT revision FROM projects WHERE id='" + std::string(kProject) + "'"), 2);
  // A list made only of separators holds no address and is accepted, which is how the recipients
  // are cleared. It still counts as a change and moves the project to revision 3.
  ASSERT_TRUE(fa::fa_settings_save(*state, kProject, " ;, ", ""));
  EXPECT_EQ(text("SELECT json_extract(details_json,'$.faRecipients')||'|'||revision FROM projects WHERE id='" +
                 std::string(kProject) + "'"),
            "|3");

  // In turn: no at sign, nothing before it, no full stop after it, and a valid address followed by
  // a wrong one. The last shows that one bad entry refuses the whole list instead of being
  // dropped.
  for (const char* bad : {"moe", "@exemple.fr", "moe@exemple", "a@b.fr; x"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(message_of(fa::fa_settings_save(*state, kProject, bad, "")), fa::kBadRecipientMessage);
  }
  // Details that are valid JSON but not an object cannot take keys. The save starts from an empty
  // object in that case, so the array is gone afterwards.
  ASSERT_TRUE(db->execute("UPDATE projects SET details_json='[1,2]' WHERE id=?1", std::string(kOtherProject)));
  ASSERT_TRUE(fa::fa_settings_save(*state, kOtherProject, "", "C-12"));
  EXPECT_EQ(text("SELECT details_json FROM projects WHERE id='" + std::string(kOtherProject) + "'"),
            R"({"faOrderNumber":"C-12","faRecipients":""})");
  // The accepted side of the rule: a full stop anywhere after the first at sign, even right after it.
  for (const char* good : {"a@.fr", "x@y.", "a.b@c.d"}) {
    SCOPED_TRACE(good);
    EXPECT_TRUE(fa::fa_settings_save(*state, kOtherProject, good, ""));
  }

  bind("agent");
  EXPECT_EQ(message_of(fa::fa_settings_save(*state, kProject, "", "")),
            std::string(qv::guards::kVtManagerOnlyMessage));
  // Still 3, as after the cleared list: neither the bad addresses nor the agent's attempt wrote to
  // this project, and the saves in between went to the other one.
  EXPECT_EQ(count("SELECT revision FROM projects WHERE id='" + std::string(kProject) + "'"), 3);
}

}  // namespace

}  // namespace unit_commands_fiches_anomalie_save
