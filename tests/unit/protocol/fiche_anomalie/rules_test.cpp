// The validation messages and the authorisation codes of anomaly sheets, one table row per rule.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "protocol/fiche_anomalie/rules.hpp"

namespace unit_protocol_fiche_anomalie_rules {
namespace {

using namespace qv::protocol::fiche_anomalie;

// The sheet every row starts from. It breaks no rule, so whatever a row reports comes from its own
// change. `created_by` is the account the authorisation test passes as the caller, and the status
// goes with having no `sent` signature.
FicheAnomalie valid_sheet() {
  FicheAnomalie s;
  s.number = 3;
  s.status = "a_envoyer";
  s.origin = "VT";
  s.poste = "PRS 12";
  s.subject = "Relais défaillant";
  s.created_by = "acc-1";
  s.created_at = "2024-03-01T10:00:00+00:00";
  return s;
}

// Repeated calls with the same date give equal signatures. The frozen-sheet rows rely on that,
// since the stored and the new sheet each get their own.
Signature sig(std::string date = "2024-03-02") { return Signature{"Anne ROUX", "MOE", std::move(date), ""}; }

struct ValidationCase {
  const char* what;
  std::function<void(FicheAnomalie&)> change;
  // Empty means the sheet is valid. The type matches the validator's answer, so the two compare
  // directly.
  std::optional<std::string_view> message;
};

TEST(FicheAnomalieValidation, EachRuleAnswersItsMessage) {
  // This text and the next are captured by reference in the rows, so they have to live as long as
  // the table.
  const std::string e300(300, 'x');
  std::string e_accents;
  // `é` takes two bytes in UTF-8, so 300 of them make 600 bytes and 301 make 602. The pair of rows
  // using this text shows that the subject limit counts bytes, not characters.
  for (int i = 0; i < 300; ++i) e_accents += "é";
  // Rows with two faults pin the order of the checks: number, then status, then subject. Words are
  // compared byte for byte, so `o` followed by a combining accent is not `ô`. Texts holding a NUL
  // are built with an explicit length, because a plain literal would end at the NUL. Rows about a
  // signature also set the status that goes with it; under `a_envoyer` a `sent` signature would be
  // a second fault. An empty date passes in a decision but not in a signature.
  const std::vector<ValidationCase> cases = {
      {"valid", [](auto&) {}, std::nullopt},
      {"number 1 and 99999 pass", [](auto& s) { s.number = 99999; }, std::nullopt},
      {"number 0", [](auto& s) { s.number = 0; }, kBadNumberMessage},
      {"number 100000", [](auto& s) { s.number = 100000; }, kBadNumberMessage},
      {"number before status", [](auto& s) { s.number = 0; s.status = "x"; }, kBadNumberMessage},
      {"status with a capital", [](auto& s) { s.status = "Envoyee"; }, kUnknownWordMessage},
      {"status with a leading space", [](auto& s) { s.status = " a_envoyer"; }, kUnknownWordMessage},
      {"origin in lower case", [](auto& s) { s.origin = "vt"; }, kUnknownWordMessage},
      {"origin without accent", [](auto& s) { s.origin = "Controles"; }, kUnknownWordMessage},
      {"origin with a decomposed ô", [](auto& s) { s.origin = "Contro\xCC\x82les"; }, kUnknownWordMessage},
      {"origin Contrôles", [](auto& s) { s.origin = "Contrôles"; }, std::nullopt},
      {"status before subject", [](auto& s) { s.status = "x"; s.subject = " "; }, kUnknownWordMessage},
      {"subject of 600 bytes", [&](auto& s) { s.subject = e300 + e300; }, std::nullopt},
      {"subject of 601 bytes", [&](auto& s) { s.subject = e300 + e300 + "x"; }, kBadSubjectMessage},
      {"subject of 300 é", [&](auto& s) { s.subject = e_accents; }, std::nullopt},
      {"subject of 301 é", [&](auto& s) { s.subject = e_accents + "é"; }, kBadSubjectMessage},
      {"blank subject", [](auto& s) { s.subject = " \t\u00A0"; }, kBadSubjectMessage},
      {"blank poste with a centre", [](auto& s) { s.poste = "  "; s.centre = "Lyon"; }, kNoPosteMessage},
      {"poste of 301 bytes", [&](auto& s) { s.poste = e300 + "x"; }, kTextTooLongMessage},
      {"NUL in description", [](auto& s) { s.description = std::string("a\0b", 3); }, kTextTooLongMessage},
      {"indice of 41 bytes", [](auto& s) { s.indice = std::string(41, 'A'); }, kTextTooLongMessage},
      {"cancelReason of 8001 bytes", [](auto& s) { s.cancel_reason = std::string(8001, 'A'); }, kTextTooLongMessage},
      {"twelve photos", [](auto& s) { s.photos.assign(12, "p"); }, std::nullopt},
      {"thirteen photos", [](auto& s) { s.photos.assign(13, "p"); }, kBadPhotosMessage},
      {"an empty photo", [](auto& s) { s.photos = {""}; }, kBadPhotosMessage},
      {"a photo of 65 bytes", [](auto& s) { s.photos = {std::string(65, 'p')}; }, kBadPhotosMessage},
      {"link with empty title and number 0", [](auto& s) { s.reserve = ReserveLink{"c", "r", 0, ""}; }, std::nullopt},
      {"link without book", [](auto& s) { s.reserve = ReserveLink{"", "r", 1, ""}; }, kBadReserveMessage},
      {"sent on 2024-02-30", [](auto& s) { s.status = "envoyee"; s.sent = sig("2024-02-30"); }, kBadSignatureMessage},
      {"sent on 15/01/2024", [](auto& s) { s.status = "envoyee"; s.sent = sig("15/01/2024"); }, kBadSignatureMessage},
      {"sent without date", [](auto& s) { s.status = "envoyee"; s.sent = sig(""); }, kBadSignatureMessage},
      {"sent with empty function and account",
       [](auto& s) { s.status = "envoyee"; s.sent = Signature{"A", "", "2024-01-15", ""}; }, std::nullopt},
      {"acknowledged with a long account",
       [](auto& s) {
         // Status, sending and acknowledgement all agree here, which leaves the account of 101
         // bytes as the only fault.
         s.status = "ar_moe";
         s.sent = sig();
         s.acknowledged = Signature{"A", "", "2024-01-15", std::string(101, 'a')};
       },
       kBadSignatureMessage},
      {"decision with empty study date", [](auto& s) { s.decision = Decision{true, "", "", "", ""}; }, std::nullopt},
      {"decision dated 31/01/2024", [](auto& s) { s.decision = Decision{{}, "31/01/2024", "", "", ""}; },
       kBadDecisionMessage},
      {"closure with an incomplete signature",
       [](auto& s) { s.status = "cloturee"; s.closure = Closure{"ok", Signature{" ", "", "2024-01-01", ""}}; },
       kBadClosureMessage},
      {"a_envoyer already sent", [](auto& s) { s.sent = sig(); }, kMissingStepMessage},
      {"ar_moe without acknowledgement", [](auto& s) { s.status = "ar_moe"; s.sent = sig(); }, kMissingStepMessage},
      {"annulee with a blank reason", [](auto& s) { s.status = "annulee"; s.cancel_reason = "   "; },
       kMissingStepMessage},
      {"cloturee without closure", [](auto& s) { s.status = "cloturee"; }, kMissingStepMessage},
      {"cloturee with closure, never sent",
       [](auto& s) { s.status = "cloturee"; s.closure = Closure{"", sig()}; }, std::nullopt},
      {"an agent's closed rework",
       [](auto& s) {
         // The status stays `a_envoyer` although the sheet has a closure. For a rework tied to a
         // reserve this counts as complete, not as a missing step.
         s.reprise = true;
         s.reserve = ReserveLink{"c", "r", 5, "Cahier VT"};
         s.closure = Closure{"Repris", sig()};
       },
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh sheet for each row, so no change carries over into the next.
    FicheAnomalie s = valid_sheet();
    c.change(s);
    EXPECT_EQ(validate_fiche_anomalie(s), c.message);
  }
}

struct AuthCase {
  const char* what;
  // An empty function differs from one that does nothing: the first means no sheet is stored yet,
  // the second that an unchanged valid sheet is.
  std::function<void(FicheAnomalie&)> stored;  // null: a creation
  // Applied to a new valid sheet, not to the stored one, so a row on a sent sheet has to repeat
  // the sending.
  std::function<void(FicheAnomalie&)> change;
  bool manager;
  // Empty means the save is allowed.
  std::optional<std::string_view> code;
};

// Used on the stored sheet and again on the new one, which makes the two equal until the row
// changes something more.
void sent(FicheAnomalie& s) {
  s.status = "envoyee";
  s.sent = sig();
}

// The one form of sheet an agent may file: a rework with its reserve and its closure, still in
// status `a_envoyer`. The agent rows each take away or add a single part of it.
void closed_rework(FicheAnomalie& s) {
  s.reprise = true;
  s.reserve = ReserveLink{"c", "r", 5, "Cahier VT"};
  s.closure = Closure{"Repris", sig()};
}

TEST(FicheAnomalieAuthorisation, EachRuleAnswersItsCode) {
  auto none = [](FicheAnomalie&) {};
  // The order of the checks shows in the codes. An invalid sheet is refused as such even when it
  // also breaks a later rule: going back to `a_envoyer` with `sent` kept gives kFaInvalid, and
  // without it, where the sheet is valid by itself, kFaSentFrozen. Identity comes before closure,
  // so a renumbered cancelled sheet is refused for its number. Origin may move from VT to Essais
  // because both share a numbering class, but not to Contrôles. An agent may not save over a
  // stored sheet, even with an identical copy.
  const std::vector<AuthCase> cases = {
      {"manager creates", nullptr, none, true, std::nullopt},
      {"manager creates for another account", nullptr, [](auto& s) { s.created_by = "other"; }, true,
       kFaInvalidCreation},
      {"an agent's invalid sheet", nullptr, [](auto& s) { s.subject = ""; }, false, kFaInvalid},
      {"agent files a closed rework", nullptr, closed_rework, false, std::nullopt},
      {"agent's rework for another account", nullptr,
       [](auto& s) { closed_rework(s); s.created_by = "other"; }, false, kFaInvalidCreation},
      {"agent's sheet that is no rework", nullptr, [](auto& s) { closed_rework(s); s.reprise = false; }, false,
       kFaManagerRequired},
      {"agent's rework with a decision", nullptr, [](auto& s) { closed_rework(s); s.decision = Decision{}; }, false,
       kFaManagerRequired},
      // Each half of the agent's rule on its own row.
      {"agent's rework with an acknowledgement", nullptr,
       [](auto& s) { closed_rework(s); s.acknowledged = sig("2024-03-05"); }, false, kFaManagerRequired},
      {"agent's rework without its reserve", nullptr, [](auto& s) { closed_rework(s); s.reserve.reset(); }, false,
       kFaManagerRequired},
      {"agent's rework not closed", nullptr, [](auto& s) { closed_rework(s); s.closure.reset(); }, false,
       kFaManagerRequired},
      {"agent's rework filed as closed", nullptr, [](auto& s) { closed_rework(s); s.status = "cloturee"; }, false,
       kFaManagerRequired},
      {"agent saves an unchanged copy", closed_rework, closed_rework, false, kFaManagerRequired},
      {"origin VT to Essais", none, [](auto& s) { s.origin = "Essais"; }, true, std::nullopt},
      {"origin VT to Contrôles", none, [](auto& s) { s.origin = "Contrôles"; }, true, kFaIdentityImmutable},
      {"another creator", none, [](auto& s) { s.created_by = "other"; }, true, kFaIdentityImmutable},
      {"a closed sheet renumbered",
       [](auto& s) { s.status = "annulee"; s.cancel_reason = "doublon"; },
       [](auto& s) { s.status = "annulee"; s.cancel_reason = "doublon"; s.number = 4; }, true, kFaIdentityImmutable},
      {"a cancelled sheet given another reason",
       [](auto& s) { s.status = "annulee"; s.cancel_reason = "doublon"; },
       [](auto& s) { s.status = "annulee"; s.cancel_reason = "erreur"; }, true, kFaClosed},
      {"a cancelled sheet stored unchanged",
       [](auto& s) { s.status = "annulee"; s.cancel_reason = "doublon"; },
       [](auto& s) { s.status = "annulee"; s.cancel_reason = "doublon"; }, true, std::nullopt},
      // A stored word outside the set is no closed sheet: an unsent one still changes.
      {"a stored status outside the set", [](auto& s) { s.status = "suspendue"; },
       [](auto& s) { s.subject = "Autre"; }, true, std::nullopt},
      {"not yet sent: subject, photos and link change, then sent", none,
       [](auto& s) {
         // Until it is sent, the content of a sheet may still change.
         s.subject = "Autre";
         s.photos = {"p"};
         s.reserve = ReserveLink{"c", "r", 1, ""};
         // Edits and sending may arrive in one save, because the freeze depends on the stored
         // sheet and not on the new one.
         sent(s);
       },
       true, std::nullopt},
      {"sent: acknowledged with a decision", sent,
       [](auto& s) {
         // Called first, since it also sets the status, which the next line then moves on to
         // `ar_moe`.
         sent(s);
         s.status = "ar_moe";
         // The steps after sending stay open: acknowledgement and decision are added while the
         // frozen content is left as it was.
         s.acknowledged = sig("2024-03-05");
         s.decision = Decision{false, "", "", "", "Refaire"};
       },
       true, std::nullopt},
      {"sent: closed", sent, [](auto& s) { sent(s); s.status = "cloturee"; s.closure = Closure{"", sig()}; }, true,
       std::nullopt},
      {"sent: cancelled", sent, [](auto& s) { sent(s); s.status = "annulee"; s.cancel_reason = "sans objet"; }, true,
       std::nullopt},
      {"sent: a photo added", sent, [](auto& s) { sent(s); s.photos = {"p"}; }, true, kFaSentFrozen},
      {"sent: subject edited", sent, [](auto& s) { sent(s); s.subject = "Autre"; }, true, kFaSentFrozen},
      {"sent: date of sending changed", sent, [](auto& s) { sent(s); s.sent->date = "2024-03-03"; }, true,
       kFaSentFrozen},
      {"sent: back to a_envoyer without sent", sent, none, true, kFaSentFrozen},
      {"sent: back to a_envoyer keeping sent", sent, [](auto& s) { sent(s); s.status = "a_envoyer"; }, true,
       kFaInvalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<FicheAnomalie> stored;
    // Without a stored function the optional stays empty, and the rules treat the save as a
    // creation.
    if (c.stored) {
      stored = valid_sheet();
      c.stored(*stored);
    }
    // The new sheet is built independently of the stored one, so any difference between them is
    // spelled out in the row.
    FicheAnomalie s = valid_sheet();
    c.change(s);
    // The caller is `acc-1`, the creator set in the valid sheet, so the rows that put `other`
    // there speak for another account.
    EXPECT_EQ(authorize_fiche_anomalie(s, stored, "acc-1", c.manager), c.code);
  }
}

// The class behind the identity rule. Only the exact spelling with capital and accent gives
// `controles` here; `controles` itself falls back to `vt`.
TEST(FicheAnomalieAuthorisation, NumberingClassFollowsTheExactOrigin) {
  EXPECT_EQ(fa_numbering_class("Contrôles"), "controles");
  EXPECT_EQ(fa_numbering_class("VT"), "vt");
  EXPECT_EQ(fa_numbering_class("Essais"), "vt");
  EXPECT_EQ(fa_numbering_class("controles"), "vt");
}

}  // namespace

}  // namespace unit_protocol_fiche_anomalie_rules
