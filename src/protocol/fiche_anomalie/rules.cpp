/*
 * Decides whether a sheet is well formed and whether an account may store it. Validation runs
 * field by field and stops at the first fault, ending with the check that the status word agrees
 * with the steps present. Authorization calls validation first, then splits into three cases: an
 * agent's creation, a manager's change of a stored sheet, and a manager's creation. The helpers
 * keep no state, so each result depends on the arguments alone.
 */
#include "protocol/fiche_anomalie/rules.hpp"

#include <tuple>

#include "domain/text.hpp"
#include "domain/time.hpp"

namespace qv::protocol::fiche_anomalie {
namespace {

bool holds_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// The explicit empty test makes a signature without a date fail here; `decision_valid` lets an
// empty study date through before calling this.
bool is_date(std::string_view s) { return !s.empty() && time::is_calendar_date(s); }

bool is_word(std::string_view s, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (s == w) return true;
  return false;
}

bool link_valid(const ReserveLink& link) {
  // Ids take 1 to 64 bytes, while the title may be empty because its key is optional when read.
  auto id_ok = [](std::string_view s) { return !s.empty() && check_text_length(s, 64); };
  return id_ok(link.cahier_id) && id_ok(link.reserve_id) && check_text_length(link.cahier_title, 300);
}

bool decision_valid(const Decision& d) {
  return (d.study_date.empty() || is_date(d.study_date)) && check_text_length(d.study_by, 300) &&
         check_text_length(d.observations, 8000) && check_text_length(d.decision, 8000);
}

bool step_present(const FicheAnomalie& s) {
  const auto status = sheet_status(s.status);
  if (!status) return false;
  // Other steps are left unchecked on purpose of the status alone: a sheet still to send may
  // already carry a closure, and the agent's rework in `authorize_fiche_anomalie` depends on that.
  // A closed sheet needs its closure but not `sent`.
  switch (*status) {
    case SheetStatus::kToSend:
      return !s.sent;
    case SheetStatus::kSent:
      return s.sent.has_value();
    case SheetStatus::kAcknowledged:
      return s.sent && s.acknowledged;
    case SheetStatus::kClosed:
      return s.closure.has_value();
    case SheetStatus::kCancelled:
      return text::is_non_blank(s.cancel_reason);
  }
  return false;
}

// A sheet whose life is over (closed or cancelled): it changes no more.
bool settled(std::string_view word) {
  const auto status = sheet_status(word);
  // An unknown word counts as not settled. It can only come from the stored sheet, which
  // `authorize_fiche_anomalie` does not validate.
  if (!status) return false;
  switch (*status) {
    case SheetStatus::kClosed:
    case SheetStatus::kCancelled:
      return true;
    case SheetStatus::kToSend:
    case SheetStatus::kSent:
    case SheetStatus::kAcknowledged:
      return false;
  }
  return false;
}

// The 17 fields that freeze once the sheet has been sent.
auto frozen(const FicheAnomalie& s) {
  // `std::tie` holds references, so comparing copies no string, but the tuple must not outlive the
  // sheet. Status, acknowledgement, decision, closure and cancel reason are absent because they
  // still change after sending; photos and `sent` are compared separately by the caller.
  return std::tie(s.number, s.origin, s.order_number, s.poste, s.centre, s.installation, s.installation_name,
                  s.reference_docs, s.indice, s.subject, s.description, s.proposals, s.blocking, s.reprise, s.reserve,
                  s.created_by, s.created_at);
}

}  // namespace

bool check_text_length(std::string_view text, std::size_t max) { return text.size() <= max && !holds_nul(text); }

bool signature_complete(const Signature& s) {
  return text::is_non_blank(s.name) && check_text_length(s.name, 300) && check_text_length(s.function, 300) &&
         is_date(s.date) && check_text_length(s.account, 100);
}

std::optional<std::string_view> validate_fiche_anomalie(const FicheAnomalie& s) {
  // Accepts 1 to 99999; 0, the initial value of the field, is refused.
  if (s.number < 1 || s.number > kMaxNumber) return kBadNumberMessage;
  if (!is_word(s.status, {kStatusToSend, kStatusSent, kStatusAcknowledged, kStatusClosed, kStatusCancelled}))
    return kUnknownWordMessage;
  if (!is_word(s.origin, {kOriginVt, kOriginTests, kOriginChecks})) return kUnknownWordMessage;
  if (!check_text_length(s.subject, 600) || !text::is_non_blank(s.subject)) return kBadSubjectMessage;
  if (!text::is_non_blank(s.poste)) return kNoPosteMessage;
  // Limits count bytes, so an accented letter in UTF-8 uses two. Pointers avoid copying the texts.
  const std::pair<const std::string*, std::size_t> limits[] = {
      {&s.order_number, 300}, {&s.poste, 300},          {&s.centre, 300},      {&s.installation, 300},
      {&s.installation_name, 300}, {&s.reference_docs, 600}, {&s.indice, 40}, {&s.description, 8000},
      {&s.proposals, 8000},   {&s.created_by, 100},     {&s.created_at, 64},   {&s.cancel_reason, 8000},
  };
  for (const auto& [text, max] : limits)
    if (!check_text_length(*text, max)) return kTextTooLongMessage;
  if (s.photos.size() > kMaxPhotos) return kBadPhotosMessage;
  for (const std::string& p : s.photos)
    if (p.empty() || !check_text_length(p, 64)) return kBadPhotosMessage;
  if (s.reserve && !link_valid(*s.reserve)) return kBadReserveMessage;
  if (s.sent && !signature_complete(*s.sent)) return kBadSignatureMessage;
  if (s.acknowledged && !signature_complete(*s.acknowledged)) return kBadSignatureMessage;
  if (s.decision && !decision_valid(*s.decision)) return kBadDecisionMessage;
  if (s.closure && (!signature_complete(s.closure->signature) || !check_text_length(s.closure->observation, 8000)))
    return kBadClosureMessage;
  // Runs last, so a sent sheet with an incomplete signature reports the signature and not a
  // missing step.
  if (!step_present(s)) return kMissingStepMessage;
  return std::nullopt;
}

std::string_view fa_numbering_class(std::string_view origin) {
  return origin == kOriginChecks ? kClassChecks : kClassVt;
}

std::optional<std::string_view> authorize_fiche_anomalie(const FicheAnomalie& sheet,
                                                         const std::optional<FicheAnomalie>& stored,
                                                         std::string_view actor, bool manager) {
  if (validate_fiche_anomalie(sheet)) return kFaInvalid;
  if (!manager) {
    if (stored) return kFaManagerRequired;
    // An agent only files a rework already closed, linked to its reserve, not yet sent.
    const bool closed_rework = sheet.reprise && sheet_status(sheet.status) == SheetStatus::kToSend &&
                               sheet.reserve && sheet.closure &&
                               !sheet.sent && !sheet.acknowledged && !sheet.decision;
    // An agent who passes still reaches the creator check at the end, as a manager's creation
    // does.
    if (!closed_rework) return kFaManagerRequired;
  } else if (stored) {
    // Compares numbering classes, not origins: an unsent sheet may go from "VT" to "Essais", both
    // in class "vt", but not to "Contrôles".
    if (sheet.number != stored->number ||
        fa_numbering_class(sheet.origin) != fa_numbering_class(stored->origin) ||
        sheet.created_by != stored->created_by || sheet.created_at != stored->created_at) {
      return kFaIdentityImmutable;
    }
    if (settled(stored->status)) {
      // Storing an identical copy of a settled sheet succeeds, so a repeated save is harmless.
      if (sheet != *stored) return kFaClosed;
      return std::nullopt;
    }
    // Before sending, everything except the identity checked above may change.
    if (!stored->sent) return std::nullopt;
    if (frozen(sheet) != frozen(*stored) || sheet.photos != stored->photos || sheet.sent != stored->sent)
      return kFaSentFrozen;
    return std::nullopt;
  }
  if (sheet.created_by != actor) return kFaInvalidCreation;
  return std::nullopt;
}

}  // namespace qv::protocol::fiche_anomalie
