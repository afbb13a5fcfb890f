/*
 * Checks the rules that accept or refuse a mission, a change to it, an entry made for it and a
 * change to the book it draws on, and the notices a change produces. Small builders give a valid
 * mission and its parts; a table row then alters a fresh copy and states the expected answer, so
 * rows do not affect one another. Change rules take a stored and a next version, both starting
 * from the same mission, which means a row must repeat in next whatever it put in stored and wants
 * kept. Where several rules could object, the expected code also fixes which of them answers
 * first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "protocol/mission/rules.hpp"

namespace qv::protocol::mission {
namespace unit_protocol_mission_rules {

namespace {

constexpr std::string_view kManager = "11111111-1111-4111-8111-111111111111";
constexpr std::string_view kAgent = "22222222-2222-4222-8222-222222222222";
constexpr std::string_view kOther = "33333333-3333-4333-8333-333333333333";
constexpr std::string_view kAt = "2026-03-01T10:00:00+00:00";

// Distinct books differ in the last byte alone, so n should stay within 1 to 255: 256 would be cut
// to 0 and no longer be told apart from book(0). Some tests also use these values as mission ids.
qv::json::Uuid book(int n = 1) {
  qv::json::Uuid u;
  u.bytes[15] = static_cast<std::uint8_t>(n);
  return u;
}

// No installation means the whole fiche. The target starts with neither a withdrawal nor a review,
// and b moves it to another book without changing its fiche.
Target target(std::string fiche, std::optional<std::string> installation = std::nullopt, int b = 1) {
  return Target{book(b), std::move(fiche), std::move(installation), std::nullopt, std::nullopt};
}

// The default reason is not blank because sending a target back needs one; a validation may go
// without. Pass an empty or blank reason explicitly to test that difference.
Review review(std::string_view decision, std::string_view by = kManager, std::string reason = "à revoir") {
  return Review{std::string(by), "Resp", std::string(kAt), std::string(decision), std::move(reason)};
}

// The empty reason is accepted, and kept starts false so that a row can flip it to make a changed
// withdrawal.
Withdrawal withdrawal(std::string_view by = kManager) {
  return Withdrawal{std::string(by), "Resp", std::string(kAt), "", false};
}

// The baseline must pass validate_mission, as the row "as built" checks; otherwise rows expecting
// a refusal would prove nothing. Its two targets are whole fiches F1 and F2 of the same book, and
// kManager is the creator while kAgent is the assignee.
Mission mission() {
  Mission m;
  m.number = 1;
  m.assignee = kAgent;
  m.assignee_name = "Agent";
  m.targets = {target("F1"), target("F2")};
  m.state = kStateAttribuee;
  m.created_by = kManager;
  m.created_by_name = "Resp";
  m.created_at = kAt;
  m.updated_at = kAt;
  return m;
}

// The digest is 64 upper-case hexadecimal digits, the exact length required. The reference names
// book(9), which matches no entry of the mission, and the missions carrying it are still accepted.
Transmission transmission() {
  return Transmission{std::string(kAt), {SaisieRef{book(9), std::string(64, 'A')}}, ""};
}

// Each row alters a fresh baseline by one point and states whether the whole record remains valid.
// Sizes are counted in bytes.
TEST(ValidateMission, Limits) {
  struct Case {
    const char* name;
    void (*change)(Mission&);
    bool valid;
  };
  const Case cases[] = {
      {"as built", [](Mission&) {}, true},
      {"number 0", [](Mission& m) { m.number = 0; }, false},
      {"no target", [](Mission& m) { m.targets.clear(); }, false},
      {"200 targets",
       [](Mission& m) {
         // The baseline targets must go first: F1 and F2 come up again in the loop and would fill
         // the same slots twice. The loop then gives F0 to F199, all distinct, so the count alone
         // is tested.
         m.targets.clear();
         for (int i = 0; i < 200; ++i) m.targets.push_back(target("F" + std::to_string(i)));
       },
       true},
      {"201 targets",
       [](Mission& m) {
         // F0 to F200 are again distinct, which leaves the 201st target as the one reason for
         // refusal.
         m.targets.clear();
         for (int i = 0; i < 201; ++i) m.targets.push_back(target("F" + std::to_string(i)));
       },
       false},
      {"fiche of 64 bytes", [](Mission& m) { m.targets[0].fiche = std::string(64, 'x'); }, true},
      {"fiche of 65 bytes", [](Mission& m) { m.targets[0].fiche = std::string(65, 'x'); }, false},
      {"blank fiche", [](Mission& m) { m.targets[0].fiche = "  "; }, false},
      {"fiche with NUL", [](Mission& m) { m.targets[0].fiche = std::string("a\0b", 3); }, false},
      {"fiche with tab", [](Mission& m) { m.targets[0].fiche = "a\tb"; }, true},
      {"name 300 bytes", [](Mission& m) { m.assignee_name = std::string(150, 'x') + std::string(75, 'x') + std::string(75, 'x'); }, true},
      {"name 301 bytes", [](Mission& m) { m.assignee_name = std::string(301, 'x'); }, false},
      {"instructions 4000", [](Mission& m) { m.instructions = std::string(4000, ' '); }, true},
      {"instructions 4001", [](Mission& m) { m.instructions = std::string(4001, 'x'); }, false},
      {"assignee not a UUID", [](Mission& m) { m.assignee = "agent"; }, false},
      {"bad date", [](Mission& m) { m.updated_at = "hier"; }, false},
      {"unknown state", [](Mission& m) { m.state = "Attribuee"; }, false},
      {"transmise without transmission", [](Mission& m) { m.state = kStateTransmise; }, false},
      {"transmise with transmission",
       [](Mission& m) {
         // State and transmission go together: transmise without a transmission is refused by the
         // row above, so a valid transmitted mission needs both lines.
         m.state = kStateTransmise;
         m.transmission = transmission();
       },
       true},
      {"annulee with transmission",
       [](Mission& m) {
         // The pairing holds the other way too: a cancelled mission may not carry a transmission.
         m.state = kStateAnnulee;
         m.transmission = transmission();
       },
       false},
      {"digest of 63",
       [](Mission& m) {
         m.state = kStateTransmise;
         m.transmission = transmission();
         // The helper's 64 digits become 63. The state and the transmission are otherwise valid,
         // so the length decides.
         m.transmission->saisies[0].digest.pop_back();
       },
       false},
      {"whole fiche and its installation", [](Mission& m) { m.targets[1] = target("F1", "I1"); }, false},
      {"two installations", [](Mission& m) { m.targets = {target("F1", "I1"), target("F1", "I2")}; }, true},
      {"overlap once withdrawn",
       [](Mission& m) {
         // Target 0 is the whole of F1 and so includes I1. Withdrawing it frees the installation
         // to be entrusted separately.
         m.targets[1] = target("F1", "I1");
         m.targets[0].withdrawn = withdrawal();
       },
       true},
      {"same slot though withdrawn",
       [](Mission& m) {
         // Both targets are the whole of F1 in one book, hence one slot. A withdrawn target goes
         // on occupying its slot, so the fiche cannot be listed a second time.
         m.targets[1] = target("F1");
         m.targets[0].withdrawn = withdrawal();
       },
       false},
      // Each of the four ways a pair is settled lets an overlap stand, never the same slot.
      {"overlap once the later is withdrawn",
       [](Mission& m) {
         m.targets[1] = target("F1", "I1");
         m.targets[1].withdrawn = withdrawal();
       },
       true},
      {"overlap once the earlier is validated",
       [](Mission& m) {
         // A validated target no longer competes for the work, so I1 may stand beside the whole
         // fiche, just as after a withdrawal.
         m.targets[1] = target("F1", "I1");
         m.targets[0].review = review(kDecisionValidee);
       },
       true},
      {"overlap once the later is validated",
       [](Mission& m) {
         m.targets[1] = target("F1", "I1");
         m.targets[1].review = review(kDecisionValidee);
       },
       true},
      {"overlap though the earlier is sent back",
       [](Mission& m) {
         // Work that was sent back is still to be done, so both targets remain open on I1 and the
         // overlap is refused. The reason is given so that the review itself is valid.
         m.targets[1] = target("F1", "I1");
         m.targets[0].review = review(kDecisionAReprendre, kManager, "à reprendre");
       },
       false},
      {"same slot though the earlier is validated",
       [](Mission& m) {
         // Validation settles an overlap but does not free the slot, for the same reason as a
         // withdrawal does not.
         m.targets[1] = target("F1");
         m.targets[0].review = review(kDecisionValidee);
       },
       false},
      {"same slot though the later is validated",
       [](Mission& m) {
         m.targets[1] = target("F1");
         m.targets[1].review = review(kDecisionValidee);
       },
       false},
      {"same fiche in two books", [](Mission& m) { m.targets[1] = target("F1", std::nullopt, 2); }, true},
      {"validee without reason", [](Mission& m) { m.targets[0].review = review(kDecisionValidee, kManager, ""); }, true},
      {"a_reprendre blank reason",
       [](Mission& m) { m.targets[0].review = review(kDecisionAReprendre, kManager, " "); }, false},
      {"accented decision", [](Mission& m) { m.targets[0].review = review("validée"); }, false},
      {"nil book", [](Mission& m) { m.targets[0].cahier_id = qv::json::Uuid{}; }, false},
  };
  for (const Case& c : cases) {
    Mission m = mission();
    c.change(m);
    EXPECT_EQ(validate_mission(m), c.valid) << c.name;
  }
}

// Every limit of the mission record on both sides: the last accepted value, then the first refused one.
TEST(ValidateMission, EveryLimitOnBothSides) {
  struct Case {
    const char* name;
    // Held in std::function because these lambdas capture text from the enclosing test, which a
    // plain function pointer cannot do.
    std::function<void(Mission&, std::size_t)> set;  // sets the measured field to the given size
    std::size_t last;
  };
  auto text = [](std::size_t n) { return std::string(n, 'x'); };
  const Case cases[] = {
      {"withdrawal reason", [&](Mission& m, std::size_t n) { m.targets[0].withdrawn = withdrawal(); m.targets[0].withdrawn->reason = text(n); }, 2000},
      {"withdrawal signer name", [&](Mission& m, std::size_t n) { m.targets[0].withdrawn = withdrawal(); m.targets[0].withdrawn->by_name = text(n); }, 300},
      {"review signer name", [&](Mission& m, std::size_t n) { m.targets[0].review = review(kDecisionValidee); m.targets[0].review->by_name = text(n); }, 300},
      {"validation remark", [&](Mission& m, std::size_t n) { m.targets[0].review = review(kDecisionValidee, kManager, text(n)); }, 2000},
      {"send-back reason", [&](Mission& m, std::size_t n) { m.targets[0].review = review(kDecisionAReprendre, kManager, text(n)); }, 2000},
      {"installation", [&](Mission& m, std::size_t n) { m.targets[0].installation = text(n); }, 64},
      {"creator name", [&](Mission& m, std::size_t n) { m.created_by_name = text(n); }, 300},
      {"transmission remark",
       [&](Mission& m, std::size_t n) {
         // The remark lives in the transmission, so the mission must first be made a valid
         // transmitted one; otherwise both sizes would be refused for the state.
         m.state = kStateTransmise;
         m.transmission = transmission();
         m.transmission->motif = text(n);
       },
       2000},
      {"transmitted entries",
       [&](Mission& m, std::size_t n) {
         m.state = kStateTransmise;
         m.transmission = transmission();
         m.transmission->saisies.assign(n, m.transmission->saisies[0]);
       },
       200},
  };
  for (const Case& c : cases) {
    // Two separate missions, so that the refused size is not set on top of the accepted one. For
    // an installation these get 64 and 65 bytes.
    Mission at = mission(), over = mission();
    c.set(at, c.last);
    c.set(over, c.last + 1);
    EXPECT_TRUE(validate_mission(at)) << c.name << " at " << c.last;
    EXPECT_FALSE(validate_mission(over)) << c.name << " at " << c.last + 1;
  }
}

// A transmitted entry's digest is 64 hexadecimal digits, either case: every end of the three ranges is
// accepted, and the character just outside each end refused.
TEST(ValidateMission, DigestDigitsAtEachEndOfTheirRanges) {
  for (char c : std::string("09afAF")) {
    Mission m = mission();
    m.state = kStateTransmise;
    m.transmission = transmission();
    // The first 63 characters are valid, so the verdict hangs on the last one, and the length
    // stays at 64.
    m.transmission->saisies[0].digest = std::string(63, 'A') + c;
    EXPECT_TRUE(validate_mission(m)) << c;
  }
  // In ASCII, / and : surround 0 to 9, ` and g surround a to f, and @ and G surround A to F.
  for (char c : std::string("/:`g@G")) {
    Mission m = mission();
    m.state = kStateTransmise;
    m.transmission = transmission();
    m.transmission->saisies[0].digest = std::string(63, 'A') + c;
    EXPECT_FALSE(validate_mission(m)) << c;
  }
}

// The expected code is empty when the change is allowed. A row with several possible objections
// shows their order; an invalid record, for instance, is reported before any question of who acts.
TEST(AuthorizeMissionChange, AnswersEachCodeInOrder) {
  struct Case {
    const char* name;
    void (*stored)(Mission&);  // null: creation
    void (*next)(Mission&);
    std::string_view actor;
    bool manager;
    std::optional<std::string_view> code;
  };
  // Leaves next as the baseline, in state attribuee with no transmission. Against a transmitted
  // stored mission this is therefore a change: it sends the mission back.
  auto same = [](Mission&) {};
  // Usable on either side: as next it is the agent handing the work in, as stored it is a mission
  // already handed in.
  auto transmit = [](Mission& m) {
    m.state = kStateTransmise;
    m.transmission = transmission();
  };
  // Cancellation is final: the row "cancelled" is refused although stored and next are identical.
  // Handing in belongs to the assignee, so the same transmit passes for kAgent and is refused for
  // kManager.
  const Case cases[] = {
      {"invalid", nullptr, [](Mission& m) { m.number = 0; }, kManager, true, kMissionInvalid},
      {"creation by agent", nullptr, same, kManager, false, kMissionManagerRequired},
      {"creation by other", nullptr, same, kOther, true, kMissionInvalidCreation},
      {"creation withdrawn", nullptr, [](Mission& m) { m.targets[0].withdrawn = withdrawal(); }, kManager, true,
       kMissionInvalidCreation},
      {"creation", nullptr, same, kManager, true, std::nullopt},
      {"number changed", same, [](Mission& m) { m.number = 2; }, kManager, true, kMissionIdentityImmutable},
      {"cancelled", [](Mission& m) { m.state = kStateAnnulee; }, [](Mission& m) { m.state = kStateAnnulee; }, kManager,
       true, kMissionCancelled},
      {"agent transmits", same, transmit, kAgent, false, std::nullopt},
      {"manager transmits", same, transmit, kManager, true, kMissionNotAssignee},
      {"agent edits and transmits", same,
       [](Mission& m) {
         // The agent may hand the mission in but not alter it on the way; the changed instructions
         // turn an allowed move into one that asks for a manager.
         m.state = kStateTransmise;
         m.transmission = transmission();
         m.instructions = "x";
       },
       kAgent, false, kMissionManagerRequired},
      {"target removed", same, [](Mission& m) { m.targets.pop_back(); }, kManager, true, kMissionTargetRemoved},
      {"slot changed", same, [](Mission& m) { m.targets[1].fiche = "F3"; }, kManager, true, kMissionTargetRemoved},
      {"withdrawal changed", [](Mission& m) { m.targets[0].withdrawn = withdrawal(); },
       [](Mission& m) {
         // The stored withdrawal is repeated before kept is flipped, so it is seen as altered and
         // not as removed or new. Once stored, a withdrawal may not change.
         m.targets[0].withdrawn = withdrawal();
         m.targets[0].withdrawn->kept = true;
       },
       kManager, true, kMissionWithdrawalImmutable},
      {"validation removed",
       [](Mission& m) {
         // The next version has no review at all. Dropping a stored validation gets its own code,
         // while dropping a send-back, two rows below, is answered as a wrong signer.
         m.state = kStateTransmise;
         m.transmission = transmission();
         m.targets[0].review = review(kDecisionValidee);
       },
       transmit, kManager, true, kMissionValidationImmutable},
      {"withdrawal by other", same, [](Mission& m) { m.targets[0].withdrawn = withdrawal(kOther); }, kManager, true,
       kMissionWrongSigner},
      {"review before transmission", same, [](Mission& m) { m.targets[0].review = review(kDecisionValidee); },
       kManager, true, kMissionNotTransmitted},
      {"review removed",
       [](Mission& m) {
         // A removed review has no signature that could match the actor, hence the wrong signer
         // code. It is not protected like a validation, since a send-back may be replaced.
         m.state = kStateTransmise;
         m.transmission = transmission();
         m.targets[0].review = review(kDecisionAReprendre);
       },
       transmit, kManager, true, kMissionWrongSigner},
      {"a_reprendre then validee",
       [](Mission& m) {
         m.state = kStateTransmise;
         m.transmission = transmission();
         m.targets[0].review = review(kDecisionAReprendre);
       },
       [](Mission& m) {
         // The mission stays transmitted and the actor signs the new review, which is what makes
         // replacing a send-back by a validation acceptable.
         m.state = kStateTransmise;
         m.transmission = transmission();
         m.targets[0].review = review(kDecisionValidee);
       },
       kManager, true, std::nullopt},
      {"appended with review", same,
       [](Mission& m) {
         // F3 has no stored counterpart, and a target being added may not arrive already
         // withdrawn. Appending it after the baseline keeps the stored targets in their places.
         m.targets.push_back(target("F3"));
         m.targets.back().withdrawn = withdrawal();
       },
       kManager, true, kMissionInvalidTarget},
      {"transmission changed", transmit,
       [](Mission& m) {
         // Both versions are transmitted and differ only in the remark, so what the agent handed
         // in is shown to be frozen even for the manager.
         m.state = kStateTransmise;
         m.transmission = transmission();
         m.transmission->motif = "autre";
       },
       kManager, true, kMissionTransmissionImmutable},
      {"send back without reason", transmit, same, kManager, true, kMissionReasonRequired},
      {"send back on withdrawn target",
       [](Mission& m) {
         // The review arrives together with the return to attribuee, but on a withdrawn target, so
         // it is not taken as a send-back. It is answered as a review made outside a transmission.
         m.state = kStateTransmise;
         m.transmission = transmission();
         m.targets[0].withdrawn = withdrawal();
       },
       [](Mission& m) {
         m.targets[0].withdrawn = withdrawal();
         m.targets[0].review = review(kDecisionAReprendre);
       },
       kManager, true, kMissionNotTransmitted},
      {"send back", transmit, [](Mission& m) { m.targets[0].review = review(kDecisionAReprendre); }, kManager, true,
       std::nullopt},
      // A stored state outside the set moves nowhere, but may still be cancelled.
      {"from a state outside the set", [](Mission& m) { m.state = "suspendue"; }, same, kManager, true,
       kMissionInvalidTransition},
      {"cancelled from a state outside the set", [](Mission& m) { m.state = "suspendue"; },
       [](Mission& m) { m.state = kStateAnnulee; }, kManager, true, std::nullopt},
      // A target sent back then withdrawn no longer counts as sent back: the reason is still required.
      {"send back through a withdrawn target",
       [](Mission& m) {
         m.state = kStateTransmise;
         m.transmission = transmission();
         m.targets[0].review = review(kDecisionAReprendre);
         m.targets[0].withdrawn = withdrawal();
       },
       [](Mission& m) {
         m.targets[0].review = review(kDecisionAReprendre);
         m.targets[0].withdrawn = withdrawal();
       },
       kManager, true, kMissionReasonRequired},
      {"send back through a validated target",
       [](Mission& m) {
         // A validated target gives no ground for sending the mission back: a live target marked
         // a_reprendre is needed. The validation is repeated in next so that its removal is not
         // what gets refused.
         m.state = kStateTransmise;
         m.transmission = transmission();
         m.targets[0].review = review(kDecisionValidee);
       },
       [](Mission& m) { m.targets[0].review = review(kDecisionValidee); }, kManager, true, kMissionReasonRequired},
      {"cancel", same, [](Mission& m) { m.state = kStateAnnulee; }, kManager, true, std::nullopt},
      {"cancel keeping transmission", transmit,
       [](Mission& m) {
         // The next version is itself an invalid record, cancelled yet with a transmission, and
         // that is reported before the transition is looked at. Cancelling must drop the
         // transmission.
         m.state = kStateAnnulee;
         m.transmission = transmission();
       },
       kManager, true, kMissionInvalid},
      {"upper-case actor", same, transmit, "22222222-2222-4222-8222-222222222222", false, std::nullopt},
      {"creation already transmitted", nullptr, transmit, kManager, true, kMissionInvalidCreation},
      {"creation reviewed", nullptr, [](Mission& m) { m.targets[1].review = review(kDecisionValidee); }, kManager, true,
       kMissionInvalidCreation},
      {"assignee changed", same, [](Mission& m) { m.assignee = kOther; }, kManager, true, kMissionIdentityImmutable},
      {"creator changed", same, [](Mission& m) { m.created_by = kOther; }, kManager, true, kMissionIdentityImmutable},
      {"creation date changed", same, [](Mission& m) { m.created_at = "2026-03-02T10:00:00+00:00"; }, kManager, true,
       kMissionIdentityImmutable},
      {"agent appends and transmits", same,
       [](Mission& m) {
         // Adding a target is an edit like any other, so it is refused to the agent even when the
         // hand-in itself would pass.
         m.state = kStateTransmise;
         m.transmission = transmission();
         m.targets.push_back(target("F3"));
       },
       kAgent, false, kMissionManagerRequired},
      {"agent renames and transmits", same,
       [](Mission& m) {
         m.state = kStateTransmise;
         m.transmission = transmission();
         m.assignee_name = "Agent B";
       },
       kAgent, false, kMissionManagerRequired},
      {"withdrawal by the actor", same, [](Mission& m) { m.targets[0].withdrawn = withdrawal(); }, kManager, true,
       std::nullopt},
      {"review by another", transmit,
       [](Mission& m) {
         // The actor is kManager but the new review carries kOther as its signer. A new review
         // must be signed by whoever makes the change.
         m.state = kStateTransmise;
         m.transmission = transmission();
         m.targets[0].review = review(kDecisionAReprendre, kOther);
       },
       kManager, true, kMissionWrongSigner},
      {"manager edits and transmits", same,
       [](Mission& m) {
         // A plain hand-in by the manager is answered with kMissionNotAssignee; with an edit added
         // the answer becomes an invalid transition. The agent's version of this same change gets
         // kMissionManagerRequired.
         m.state = kStateTransmise;
         m.transmission = transmission();
         m.instructions = "x";
       },
       kManager, true, kMissionInvalidTransition},
  };
  for (const Case& c : cases) {
    Mission next = mission();
    c.next(next);
    Mission stored = mission();
    // A row without stored is a creation, and a null pointer is then passed. The baseline built
    // above is left unused in that case.
    if (c.stored) c.stored(stored);
    EXPECT_EQ(authorize_mission_change(next, c.stored ? &stored : nullptr, c.actor, c.manager), c.code) << c.name;
  }
}

TEST(AuthorizeMissionChange, SendingBackTakesAReviewMadeWhileTransmitted) {
  Mission stored = mission();
  stored.state = kStateTransmise;
  stored.transmission = transmission();
  stored.targets[0].review = review(kDecisionAReprendre);
  // The next version is back in state attribuee and still carries the send-back already recorded.
  // A reason given while the mission was transmitted is enough; no new review has to come with the
  // return.
  Mission next = mission();
  next.targets[0].review = review(kDecisionAReprendre);
  EXPECT_EQ(authorize_mission_change(next, &stored, kManager, true), std::nullopt);
  Mission upper = stored;
  upper.state = kStateAttribuee;
  upper.transmission.reset();
  EXPECT_EQ(authorize_mission_change(upper, &stored, "11111111-1111-4111-8111-111111111111", true), std::nullopt);
  EXPECT_EQ(authorize_mission_change(upper, &stored, "11111111-1111-4111-8111-11111111111A", true),
            std::nullopt);  // the review is unchanged: no signer is compared
}

TEST(MissionMessages, TableRowsAndFallback) {
  // The count changes whenever a row is added or removed, so a change to the table must be made
  // here too.
  EXPECT_EQ(mission_message_table().size(), 20u);
  EXPECT_EQ(mission_error_message("mission_validated"), mission_error_message("mission_validation_immutable"));
  EXPECT_EQ(mission_error_message("not_assignee"), mission_error_message("mission_not_assignee"));
  EXPECT_EQ(mission_error_message("mission_purged"), "Cette mission a été supprimée par le responsable.");
  // Codes are matched exactly: a capital letter or a trailing space is enough to miss. The last
  // two are codes without wording of their own, and they get the general refusal as well.
  for (std::string_view code : {"", "Mission_purged", "mission_purged ", "saisie_binding", "mission_invalid"})
    EXPECT_EQ(mission_error_message(code), "Modification refusée.") << code;
}

// Builds an entry that agrees with the mission and the target on author, book, fiche and
// installation, so it passes until a row alters it. It has no reserves, claim or device set.
MissionSaisie saisie_for(const Mission& m, const qv::json::Uuid& mission_id, const Target& t) {
  MissionSaisie s;
  s.mission_id = mission_id;
  s.cahier_id = t.cahier_id;
  s.installation = t.installation;
  s.author = m.assignee;
  s.author_name = "Agent";
  s.fiche.id = t.fiche;
  s.updated_at = kAt;
  return s;
}

TEST(AuthorizeMissionSaisie, Verdicts) {
  // Used both in the entry and in the id computed for it; the two must agree or the verdict is
  // kSaisieBinding.
  const qv::json::Uuid mid = book(42);
  struct Case {
    const char* name;
    void (*mission)(Mission&);
    void (*saisie)(MissionSaisie&);
    std::string_view actor;
    std::optional<std::string_view> code;
    bool late;
  };
  const Case cases[] = {
      {"open", [](Mission&) {}, [](MissionSaisie&) {}, kAgent, std::nullopt, false},
      {"photos", [](Mission&) {},
       [](MissionSaisie& s) {
         cahier_vt::Reserve r;
         r.id = "r";
         // 9001 is the lowest accepted number, so this reserve is refused for its four photos, one
         // more than allowed.
         r.number = 9001;
         r.identification = "x";
         r.photos.assign(4, cahier_vt::PhotoRef{"p", "n"});
         s.reserves.push_back(r);
       },
       kAgent, kSaisieInvalid, false},
      {"reserve 9000", [](Mission&) {},
       [](MissionSaisie& s) {
         cahier_vt::Reserve r;
         r.id = "r";
         // One below the lowest accepted number, with nothing else wrong in the reserve.
         r.number = 9000;
         r.identification = "x";
         s.reserves.push_back(r);
       },
       kAgent, kSaisieInvalid, false},
      {"other installation", [](Mission&) {}, [](MissionSaisie& s) { s.installation = "I9"; }, kAgent, kSaisieBinding,
       false},
      {"author is someone else", [](Mission&) {}, [](MissionSaisie& s) { s.author = kOther; }, kAgent, kNotAssignee,
       false},
      {"validated though cancelled",
       [](Mission& m) {
         // Validation outranks cancellation: the same entry on a cancelled mission without a
         // validation is accepted as late, but here it is refused.
         m.targets[0].review = review(kDecisionValidee);
         m.state = kStateAnnulee;
       },
       [](MissionSaisie&) {}, kAgent, kMissionValidated, false},
      {"withdrawn on transmitted",
       [](Mission& m) {
         // Withdrawal outranks transmission: the entry is taken as late instead of being refused
         // with kMissionTransmitted. The mission has the state but no transmission, which shows
         // that the verdict goes by the state.
         m.targets[0].withdrawn = withdrawal();
         m.state = kStateTransmise;
       },
       [](MissionSaisie&) {}, kAgent, std::nullopt, true},
      {"transmitted", [](Mission& m) { m.state = kStateTransmise; }, [](MissionSaisie&) {}, kAgent,
       kMissionTransmitted, false},
      {"actor not the assignee", [](Mission&) {}, [](MissionSaisie& s) { s.author = kOther; }, kOther, kNotAssignee,
       false},
      {"cancelled", [](Mission& m) { m.state = kStateAnnulee; }, [](MissionSaisie&) {}, kAgent, std::nullopt, true},
      {"withdrawn", [](Mission& m) { m.targets[0].withdrawn = withdrawal(); }, [](MissionSaisie&) {}, kAgent,
       std::nullopt, true},
  };
  for (const Case& c : cases) {
    Mission m = mission();
    c.mission(m);
    MissionSaisie s = saisie_for(m, mid, target("F1"));
    c.saisie(s);
    // The id is computed for the whole of F1 whatever the row did to the entry, so an entry moved
    // to I9 no longer fits it. The null pointer means that no earlier version is stored.
    const auto verdict = authorize_mission_saisie(s, nullptr, m, saisie_id(mid, target("F1")), c.actor);
    EXPECT_EQ(verdict.code, c.code) << c.name;
    // An empty code does not tell the two kinds of acceptance apart; late does. It is false
    // whenever the entry is refused.
    EXPECT_EQ(verdict.late, c.late) << c.name;
  }
  Mission m = mission();
  MissionSaisie s = saisie_for(m, mid, target("F1"));
  // The entry belongs to mission 42 but is filed under an id derived from mission 43, so its
  // contents and its id disagree.
  EXPECT_EQ(authorize_mission_saisie(s, nullptr, m, saisie_id(book(43), target("F1")), kAgent).code, kSaisieBinding);
}

// A stored entry keeps its author and its mission: a new version naming either otherwise is another binding.
TEST(AuthorizeMissionSaisie, AStoredEntryKeepsItsAuthorAndMission) {
  const qv::json::Uuid mid = book(42);
  const Mission m = mission();
  // The new version stays valid and correctly bound throughout; the rows alter the stored one, so
  // a refusal can come only from comparing the two.
  const MissionSaisie next = saisie_for(m, mid, target("F1"));
  const qv::json::Uuid entry = saisie_id(mid, target("F1"));
  struct Case {
    const char* name;
    void (*stored)(MissionSaisie&);
    std::optional<std::string_view> code;
  };
  const Case cases[] = {
      {"same author and mission", [](MissionSaisie&) {}, std::nullopt},
      {"other author", [](MissionSaisie& s) { s.author = kOther; }, kSaisieBinding},
      {"other mission", [](MissionSaisie& s) { s.mission_id = book(43); }, kSaisieBinding},
  };
  for (const Case& c : cases) {
    MissionSaisie stored = next;
    c.stored(stored);
    EXPECT_EQ(authorize_mission_saisie(next, &stored, m, entry, kAgent).code, c.code) << c.name;
  }
}

// Every limit of a mission entry on both sides.
TEST(ValidateMissionSaisie, EveryLimitOnBothSides) {
  const Mission m = mission();
  // A reserve that passes as it stands, so that lengthening one field tests that field alone. Its
  // number is the lowest accepted.
  cahier_vt::Reserve reserve;
  reserve.id = "r";
  reserve.number = 9001;
  reserve.identification = "x";
  struct Case {
    const char* name;
    std::function<void(MissionSaisie&, std::size_t)> set;
    std::size_t last;
  };
  auto text = [](std::size_t n) { return std::string(n, 'x'); };
  // Adds the sample reserve on first use and returns it for editing. The reference points into the
  // vector, so it must not be kept across a later push_back.
  auto reserves = [&](MissionSaisie& s) -> cahier_vt::Reserve& {
    if (s.reserves.empty()) s.reserves.push_back(reserve);
    return s.reserves[0];
  };
  const Case cases[] = {
      {"fiche", [&](MissionSaisie& s, std::size_t n) { s.fiche.id = text(n); }, 64},
      {"installation", [&](MissionSaisie& s, std::size_t n) { s.installation = text(n); }, 64},
      {"device", [&](MissionSaisie& s, std::size_t n) { s.device = text(n); }, 64},
      {"author name", [&](MissionSaisie& s, std::size_t n) { s.author_name = text(n); }, 300},
      {"reserves",
       [&](MissionSaisie& s, std::size_t n) {
         // Ids and numbers are made distinct so that the count is the point tested: 100 reserves
         // run from r0 and 9001 to r99 and 9100.
         for (std::size_t i = 0; i < n; ++i) {
           cahier_vt::Reserve r = reserve;
           r.id = "r" + std::to_string(i);
           r.number = static_cast<std::uint32_t>(9001 + i);
           s.reserves.push_back(r);
         }
       },
       100},
      {"reserve id", [&](MissionSaisie& s, std::size_t n) { reserves(s).id = text(n); }, 64},
      {"reserve identification", [&](MissionSaisie& s, std::size_t n) { reserves(s).identification = text(n); }, 4000},
      {"reserve observations", [&](MissionSaisie& s, std::size_t n) { reserves(s).observations = text(n); }, 4000},
      {"reserve photos",
       [&](MissionSaisie& s, std::size_t n) { reserves(s).photos.assign(n, cahier_vt::PhotoRef{"p", "n"}); }, 3},
      {"photo id", [&](MissionSaisie& s, std::size_t n) { reserves(s).photos = {cahier_vt::PhotoRef{text(n), "n"}}; }, 64},
      {"photo name", [&](MissionSaisie& s, std::size_t n) { reserves(s).photos = {cahier_vt::PhotoRef{"p", text(n)}}; }, 200},
  };
  for (const Case& c : cases) {
    // The second entry is copied before the first is altered, so both start from the same valid
    // state and differ by one unit of size.
    MissionSaisie at = saisie_for(m, book(42), target("F1")), over = at;
    c.set(at, c.last);
    c.set(over, c.last + 1);
    EXPECT_TRUE(validate_mission_saisie(at)) << c.name << " at " << c.last;
    EXPECT_FALSE(validate_mission_saisie(over)) << c.name << " at " << c.last + 1;
  }
  // The whole entry: 921,600 bytes of JSON at most. Control characters take six bytes each once written,
  // so reserves within their own limits reach the bound; the observations are filled to land exactly on it.
  auto sized = [&](std::size_t bytes) {
    MissionSaisie e = saisie_for(m, book(42), target("F1"));
    // Sixty reserves stay under the limit of 100 and leave ample room: at 23,970 bytes each they
    // could take 1,438,200 bytes, more than either size asked for.
    for (std::uint32_t i = 0; i < 60; ++i) {
      cahier_vt::Reserve r = reserve;
      r.id = "r" + std::to_string(i);
      r.number = 9001 + i;
      e.reserves.push_back(r);
    }
    // The size asked for must not be below that of the entry with empty observations, since the
    // unsigned subtraction would wrap to a huge number.
    std::size_t missing = bytes - mission_saisie_to_json(e).size();
    for (auto& r : e.reserves) {
      // 23,970 bytes make 3,995 control characters. The fullest mix, 23,969 bytes, gives 3,994 of
      // them and five plain ones, 3,999 in all, so the limit of 4,000 is never passed.
      const std::size_t part = std::min<std::size_t>(missing, 23970);  // six-byte and one-byte characters, 4000 at most
      // The control characters cover the multiples of six and the plain ones the remainder: 20
      // bytes would be three and two.
      r.observations = std::string(part / 6, '\x01') + std::string(part % 6, 'x');
      // Once this reaches zero the remaining reserves get empty observations. At 921,600 bytes no
      // more than 39 of the 60 are filled.
      missing -= part;
    }
    // Confirms that the size was hit exactly; without it the two checks below could pass or fail
    // on a wrong size.
    EXPECT_EQ(mission_saisie_to_json(e).size(), bytes);
    return e;
  };
  // 921,600 is 900 times 1,024. The next call adds a single byte, which the reserves' own limits
  // still allow, so the refusal comes from the total.
  EXPECT_TRUE(validate_mission_saisie(sized(921600)));
  EXPECT_FALSE(validate_mission_saisie(sized(921601)));
}

TEST(MissionNotices, Roads) {
  // Notices come from comparing two versions for one reader, with the last argument saying whether
  // that reader is a manager. Each is a title and a body, and the size is asserted first so that
  // indexing cannot run past the end.
  Mission before = mission();
  Mission now = mission();
  now.targets[0].withdrawn = withdrawal();
  now.targets[1].review = review(kDecisionValidee);
  // A withdrawal and a validation in one change: the withdrawal notice, then the all-done notice.
  auto notices = mission_notice_texts(&before, now, kAgent, false);
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0], (MissionNotice{"Mission n° 1 : fiche retirée", "Le responsable a retiré une fiche."}));
  EXPECT_EQ(notices[1], (MissionNotice{"Mission n° 1 validée", "Tout votre travail est validé."}));

  // The withdrawal and the validation are still there, but a cancellation replaces their notices
  // with a single one.
  now.state = kStateAnnulee;
  notices = mission_notice_texts(&before, now, kAgent, false);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].first, "Mission n° 1 annulée");

  Mission fresh = mission();
  // A third target makes the number in the text differ from the baseline's two.
  fresh.targets.push_back(target("F3"));
  notices = mission_notice_texts(nullptr, fresh, kAgent, false);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], (MissionNotice{"Nouvelle mission n° 1", "Resp vous confie 3 fiches."}));
  // The reader now created the mission, and nobody is told of a mission they gave themselves.
  fresh.created_by = kAgent;
  EXPECT_TRUE(mission_notice_texts(nullptr, fresh, kAgent, true).empty());

  Mission sent = mission();
  sent.state = kStateTransmise;
  sent.transmission = transmission();
  notices = mission_notice_texts(&before, sent, kManager, true);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].second, "Agent a terminé son travail : à valider.");
  // Two identical versions give no notice, so saving a transmitted mission again does not announce
  // it twice.
  EXPECT_TRUE(mission_notice_texts(&sent, sent, kManager, true).empty());
  // Same change and same reader as above; the manager flag alone decides whether the hand-in is
  // announced.
  EXPECT_TRUE(mission_notice_texts(&before, sent, kManager, false).empty());

  Mission back = sent;
  // With an empty reason the text stops after saying who sends the work back.
  back.targets[0].review = review(kDecisionAReprendre, kManager, "");
  back.targets[1].review = review(kDecisionValidee);
  notices = mission_notice_texts(&sent, back, kAgent, false);
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].second, "Resp vous la renvoie.");
  // F1 is sent back and so not settled: the notice counts the one validated fiche and does not
  // announce that everything is done. It comes after the send-back notice.
  EXPECT_EQ(notices[1], (MissionNotice{"Mission n° 1", "1 fiche validée."}));
}

// F1 has two installations, so a change to one can be told from a change to the other; F2 serves
// as a fiche that no mission holds.
cahier_vt::CahierVt book_with_fiche() {
  cahier_vt::CahierVt b;
  b.state = "execution";
  cahier_vt::Fiche f;
  f.id = "F1";
  f.installations = {cahier_vt::Installation{.id = "I1"}, cahier_vt::Installation{.id = "I2"}};
  b.fiches = {f};
  cahier_vt::Fiche g;
  g.id = "F2";
  b.fiches.push_back(g);
  return b;
}

TEST(MissionCahierGuard, Cases) {
  struct Case {
    const char* name;
    // Narrows the open target to one installation of F1; without it the whole fiche is entrusted.
    std::optional<std::string> installation;
    void (*change)(cahier_vt::CahierVt&);
    std::optional<std::string_view> code;
  };
  // With I1 entrusted, I2 of the same fiche remains free to change, while with no installation
  // named, a change to the fiche's own observations is already refused. Closing, archiving and
  // trashing touch the whole book.
  const Case cases[] = {
      {"unrelated fiche", std::nullopt, [](cahier_vt::CahierVt& b) { b.fiches[1].observations = "x"; }, std::nullopt},
      {"entrusted fiche", std::nullopt, [](cahier_vt::CahierVt& b) { b.fiches[0].observations = "x"; },
       kTargetInMission},
      {"fiche removed", std::nullopt, [](cahier_vt::CahierVt& b) { b.fiches.erase(b.fiches.begin()); },
       kTargetInMission},
      {"other installation", "I1", [](cahier_vt::CahierVt& b) { b.fiches[0].installations[1].name = "x"; },
       std::nullopt},
      {"own installation", "I1", [](cahier_vt::CahierVt& b) { b.fiches[0].installations[0].name = "x"; },
       kTargetInMission},
      {"closing", std::nullopt, [](cahier_vt::CahierVt& b) { b.state = "closed"; }, kCahierInMission},
      {"trashing", std::nullopt, [](cahier_vt::CahierVt& b) { b.trashed_at = std::string(kAt); }, kCahierInMission},
      {"fiche and state", std::nullopt,
       [](cahier_vt::CahierVt& b) {
         // Leaving execution would by itself give kCahierInMission, but the change to the
         // entrusted fiche is reported first.
         b.state = "archived";
         b.fiches[0].observations = "x";
       },
       kTargetInMission},
  };
  for (const Case& c : cases) {
    const cahier_vt::CahierVt stored = book_with_fiche();
    cahier_vt::CahierVt next = stored;
    c.change(next);
    // The open target belongs to book(), the first of the two books asked about below.
    const std::vector<OpenTarget> open{{target("F1", c.installation), "Agent"}};
    EXPECT_EQ(mission_cahier_guard(book(), stored, next, open), c.code) << c.name;
    // The same change seen as one to another book is allowed in every row, closing and trashing
    // included: an open target protects its own book only.
    EXPECT_EQ(mission_cahier_guard(book(5), stored, next, open), std::nullopt) << c.name;
  }
}

}  // namespace
}  // namespace unit_protocol_mission_rules
}  // namespace qv::protocol::mission
