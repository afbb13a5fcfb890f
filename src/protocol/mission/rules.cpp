/*
 * Holds the rules for missions and the agent's entries: what a valid record is, who may change it
 * and how, and what users are told about it. Each authorize function validates the proposed record
 * first and then compares it with the stored one, answering the first refusal met, so the order of
 * the checks decides which code comes out. Targets are matched by position when a mission changes,
 * and by their key (book, fiche, installation) elsewhere. The last part guards a VT book against
 * edits that touch entrusted fiches, and collects the items that agents signed themselves.
 * Everything is computed from the arguments, with no shared mutable state.
 */
#include "protocol/mission/rules.hpp"

#include <set>

#include "domain/text.hpp"
#include "domain/time.hpp"

namespace qv::protocol::mission {
namespace {

// The limit counts bytes, not characters, so accented letters in UTF-8 use more than one. Empty
// and blank values are refused, unlike in no_nul.
bool valid_text(std::string_view value, std::size_t max) {
  return value.size() <= max && value.find('\0') == std::string_view::npos && qv::text::is_non_blank(value);
}

bool no_nul(std::string_view value, std::size_t max) {
  return value.size() <= max && value.find('\0') == std::string_view::npos;
}

bool uuid_text(std::string_view value) { return qv::json::Uuid::parse(value).has_value(); }

bool rfc3339(std::string_view value) { return qv::time::parse_rfc3339_seconds(value).has_value(); }

bool hex_digest(std::string_view value) {
  if (value.size() != 64) return false;
  for (char c : value)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

bool valid_withdrawal(const Withdrawal& w) {
  return uuid_text(w.by) && valid_text(w.by_name, 300) && rfc3339(w.at) && w.reason.size() <= 2000;
}

// Sending a fiche back requires a non-blank reason, while validating it may leave the reason
// empty. Any other decision word is refused here, because reading the JSON keeps the word as plain
// text.
bool valid_review(const Review& r) {
  if (!uuid_text(r.by) || !valid_text(r.by_name, 300) || !rfc3339(r.at)) return false;
  if (r.decision == kDecisionValidee) return r.reason.size() <= 2000;
  if (r.decision == kDecisionAReprendre) return valid_text(r.reason, 2000);
  return false;
}

bool valid_target(const Target& t) {
  if (t.cahier_id.is_nil() || !valid_text(t.fiche, 64)) return false;
  if (t.installation && !valid_text(*t.installation, 64)) return false;
  if (t.withdrawn && !valid_withdrawal(*t.withdrawn)) return false;
  return !t.review || valid_review(*t.review);
}

// A withdrawn target does not count, even if its last review asked for rework.
bool is_sent_back(const Target& t) {
  return !t.withdrawn && t.review && t.review->decision == kDecisionAReprendre;
}

}  // namespace

bool target_is_validated(const Target& target) {
  return target.review && target.review->decision == kDecisionValidee;
}

// An absent installation equals only another absent one, so a whole fiche and one of its
// installations are different slots. Withdrawal and review play no part.
bool same_target_slot(const Target& a, const Target& b) {
  return a.cahier_id == b.cahier_id && a.fiche == b.fiche && a.installation == b.installation;
}

// A target without an installation covers the whole fiche, so it overlaps every installation of
// it. Installations "A" and "B" of one fiche do not overlap.
bool targets_overlap(const Target& a, const Target& b) {
  if (a.cahier_id != b.cahier_id || a.fiche != b.fiche) return false;
  return !a.installation || !b.installation || *a.installation == *b.installation;
}

// Also false for a cancelled mission, whatever its targets say.
bool mission_has_open_targets(const Mission& mission) { return mission_is_active(mission); }

bool validate_transmission(const Transmission& t) {
  if (!rfc3339(t.at) || t.motif.size() > 2000 || t.saisies.size() > 200) return false;
  for (const SaisieRef& ref : t.saisies)
    if (ref.entity_id.is_nil() || !hex_digest(ref.digest)) return false;
  return true;
}

// Checks the record alone, without its history. Later code relies on two results: the state word
// is known, and no two targets share a key.
bool validate_mission(const Mission& m) {
  if (m.number == 0 || !uuid_text(m.assignee) || !valid_text(m.assignee_name, 300)) return false;
  if (!no_nul(m.instructions, 4000)) return false;
  if (m.targets.empty() || m.targets.size() > 200) return false;
  for (std::size_t i = 0; i < m.targets.size(); ++i) {
    const Target& later = m.targets[i];
    if (!valid_target(later)) return false;
    for (std::size_t j = 0; j < i; ++j) {
      const Target& earlier = m.targets[j];
      // A withdrawn or validated target no longer blocks its surroundings, only its exact key.
      // Once the whole fiche F is withdrawn, installation "A" of F may be entrusted, but a second
      // target for the whole of F is still refused. Between two unsettled targets, any overlap is
      // refused.
      const bool settled = later.withdrawn || earlier.withdrawn || target_is_validated(later) ||
                           target_is_validated(earlier);
      if (settled ? same_target_slot(later, earlier) : targets_overlap(later, earlier)) return false;
    }
  }
  const auto state = mission_state(m.state);
  if (!state) return false;
  // The transmission exists exactly while the state is transmitted. A mission sent back to the
  // agent or cancelled must therefore drop it, or it fails here.
  switch (*state) {
    case MissionState::kTransmise:
      if (!m.transmission || !validate_transmission(*m.transmission)) return false;
      break;
    case MissionState::kAttribuee:
    case MissionState::kAnnulee:
      if (m.transmission) return false;
      break;
  }
  return uuid_text(m.created_by) && valid_text(m.created_by_name, 300) && rfc3339(m.created_at) &&
         rfc3339(m.updated_at);
}

// Three roads lead through here: creation by a manager, plain transmission by the assignee, and
// every other change by a manager. Returns nothing when the change is allowed.
std::optional<std::string_view> authorize_mission_change(const Mission& next, const Mission* stored,
                                                         std::string_view actor, bool manager) {
  if (!validate_mission(next)) return kMissionInvalid;
  const auto to = mission_state(next.state);
  if (!stored) {
    // A creation must start in the assigned state, be signed by the actor and carry no withdrawal
    // or review. Those marks can only come from later changes, where their signer is checked.
    if (!manager) return kMissionManagerRequired;
    if (to != MissionState::kAttribuee || next.created_by != actor) return kMissionInvalidCreation;
    for (const Target& t : next.targets)
      if (t.withdrawn || t.review) return kMissionInvalidCreation;
    return std::nullopt;
  }
  // These four fields are fixed at creation. Changing the assignee thus takes a new mission.
  if (next.number != stored->number || next.assignee != stored->assignee || next.created_by != stored->created_by ||
      next.created_at != stored->created_at)
    return kMissionIdentityImmutable;
  const auto from = mission_state(stored->state);
  // Cancellation is final: even an identical record is refused.
  if (from == MissionState::kAnnulee) return kMissionCancelled;
  // The agent's own road: a plain transmission, with nothing else changed.
  if (from == MissionState::kAttribuee && to == MissionState::kTransmise && next.targets == stored->targets &&
      next.instructions == stored->instructions && next.assignee_name == stored->assignee_name) {
    // A manager who is not the assignee is refused here too, since only the agent may declare the
    // work done.
    if (actor == next.assignee) return std::nullopt;
    return kMissionNotAssignee;
  }
  if (!manager) return kMissionManagerRequired;
  // Targets are compared index by index below, so the stored list must remain a prefix of the new
  // one. Reordering or inserting in the middle shows up as a removed target.
  if (next.targets.size() < stored->targets.size()) return kMissionTargetRemoved;
  for (std::size_t i = 0; i < stored->targets.size(); ++i) {
    const Target& old = stored->targets[i];
    const Target& now = next.targets[i];
    if (!same_target_slot(old, now)) return kMissionTargetRemoved;
    // An existing withdrawal can be neither lifted nor edited, not even its reason.
    if (old.withdrawn && now.withdrawn != old.withdrawn) return kMissionWithdrawalImmutable;
    // A validation is frozen whole, signer and date included. This must come before the general
    // review check, which would let a manager replace it in a transmitted mission.
    if (target_is_validated(old) && now.review != old.review) return kMissionValidationImmutable;
    if (now.withdrawn && !old.withdrawn && now.withdrawn->by != actor) return kMissionWrongSigner;
    if (now.review != old.review) {
      // The stored state counts, not the new one: one change may both review a fiche and send the
      // mission back. A target already withdrawn takes no new review.
      if (from != MissionState::kTransmise || old.withdrawn) return kMissionNotTransmitted;
      // A review may be replaced but not erased, and its signer must be the one making the change.
      if (!now.review || now.review->by != actor) return kMissionWrongSigner;
    }
  }
  // Appended targets start bare, as at creation.
  for (std::size_t i = stored->targets.size(); i < next.targets.size(); ++i)
    if (next.targets[i].withdrawn || next.targets[i].review) return kMissionInvalidTarget;
  // A mission may be cancelled from any state; the other moves are the table below.
  if (to == MissionState::kAnnulee) return std::nullopt;
  // The new state was validated above; this covers a stored record whose state word is unknown.
  if (!from || !to) return kMissionInvalidTransition;
  switch (*from) {
    case MissionState::kAttribuee:
      if (*to == MissionState::kAttribuee) return std::nullopt;
      return kMissionInvalidTransition;
    case MissionState::kTransmise:
      if (*to == MissionState::kTransmise) {
        // While the mission stays transmitted, the manager may review targets but not touch what
        // the agent transmitted.
        if (next.transmission == stored->transmission) return std::nullopt;
        return kMissionTransmissionImmutable;
      }
      // Back to the agent: only with a target sent back.
      for (const Target& t : next.targets)
        if (is_sent_back(t)) return std::nullopt;
      // Reopening needs at least one target, not withdrawn, whose review asks for rework.
      return kMissionReasonRequired;
    case MissionState::kAnnulee:
      return kMissionInvalidTransition;
  }
  return kMissionInvalidTransition;
}

// A valid mission has at most one match, since validation refuses repeated keys. The pointer goes
// into the mission's own target list, so it lives no longer than that list stays unchanged.
const Target* find_target_by_slot(const Mission& mission, const qv::json::Uuid& cahier_id, std::string_view fiche,
                                  const std::optional<std::string>& installation) {
  for (const Target& t : mission.targets)
    if (t.cahier_id == cahier_id && t.fiche == fiche && t.installation == installation) return &t;
  return nullptr;
}

// Checks the entry alone; whether it belongs to a mission is decided in authorize_mission_saisie.
bool validate_mission_saisie(const MissionSaisie& s) {
  if (s.mission_id.is_nil() || s.cahier_id.is_nil() || !valid_text(s.fiche.id, 64)) return false;
  if (s.installation && !valid_text(*s.installation, 64)) return false;
  if (s.device && !valid_text(*s.device, 64)) return false;
  if (!uuid_text(s.author) || !valid_text(s.author_name, 300) || !rfc3339(s.updated_at)) return false;
  if (s.reserves.size() > 100) return false;
  // The views point into the reserves of the entry itself, which outlives both sets.
  std::set<std::string_view> ids;
  std::set<std::uint32_t> numbers;
  for (const cahier_vt::Reserve& r : s.reserves) {
    // A reserve that already carries a lift is refused.
    if (!valid_text(r.id, 64) || r.number < 9001 || r.lift || !valid_text(r.identification, 4000) ||
        r.observations.size() > 4000 || r.photos.size() > 3)
      return false;
    for (const cahier_vt::PhotoRef& p : r.photos)
      if (!valid_text(p.id, 64) || p.name.size() > 200) return false;
    // Identifiers and numbers must each be unique: two reserves with different ids but the same
    // number are refused.
    if (!ids.insert(r.id).second || !numbers.insert(r.number).second) return false;
  }
  // The size limit applies to the compact JSON in bytes, 900*1024. It comes last because it
  // serialises the whole entry.
  return mission_saisie_to_json(s).size() <= 921600;
}

// Decides whether the agent may store an entry. The order matters: the binding to the mission and
// the author is settled before the state of the target is consulted.
SaisieVerdict authorize_mission_saisie(const MissionSaisie& next, const MissionSaisie* stored,
                                       const Mission& mission, const qv::json::Uuid& entry_id,
                                       std::string_view actor) {
  if (!validate_mission_saisie(next)) return {kSaisieInvalid};
  const Target* target = find_target_by_slot(mission, next.cahier_id, next.fiche.id, next.installation);
  if (!target) return {kSaisieBinding};
  // The identifier is recomputed from the mission id in the entry and the key of the target found,
  // so an entry filed under another identifier is refused.
  if (saisie_id(next.mission_id, *target) != entry_id) return {kSaisieBinding};
  if (actor != mission.assignee || actor != next.author) return {kNotAssignee};
  if (stored && (stored->author != next.author || stored->mission_id != next.mission_id)) return {kSaisieBinding};
  // Comes before the cancelled and withdrawn cases, so a validated fiche stays locked even after
  // its mission is cancelled.
  if (target_is_validated(*target)) return {kMissionValidated};
  // Work on a cancelled mission or a withdrawn target is not refused, but accepted with the second
  // member of the verdict set. Placed before the transmitted check, it also lets through a
  // withdrawn target of a transmitted mission.
  if (mission_cancelled(mission) || target->withdrawn) return {std::nullopt, true};
  if (mission_state(mission.state) == MissionState::kTransmise) return {kMissionTransmitted};
  return {};
}

// The last row, with the empty code, is the fallback and must stay last. The array size is fixed
// by kMissionMessageRows: with too few rows, the end would be filled with empty pairs and the
// fallback would be lost.
const std::array<std::pair<std::string_view, std::string_view>, kMissionMessageRows>& mission_message_table() {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, kMissionMessageRows> kTable{{
      {"revision_conflict",
       "La mission a été modifiée ailleurs entre-temps : votre dernière action n’a pas été prise en compte. La "
       "mission est à jour, refaites l’action si elle est encore utile."},
      {"mission_saisie_missing", "Le serveur n’a pas encore reçu toutes les saisies de la mission."},
      {"mission_purged", "Cette mission a été supprimée par le responsable."},
      {"mission_reason_required", "Indiquez le motif du renvoi."},
      {"mission_manager_required", "Action réservée au responsable VT du chantier."},
      {"mission_transmitted",
       "La mission est transmise : la fiche ne se modifie plus, sauf si le responsable la renvoie."},
      {"mission_other_device", "Cette mission est ouverte sur un autre de vos appareils."},
      {"mission_validated", "Cette fiche est validée : elle ne se modifie plus."},
      {"mission_validation_immutable", "Cette fiche est validée : elle ne se modifie plus."},
      {"not_assignee", "Seul l’agent à qui la fiche est confiée peut la remplir et la transmettre."},
      {"mission_not_assignee", "Seul l’agent à qui la fiche est confiée peut la remplir et la transmettre."},
      {"mission_cancelled", "Cette mission est annulée."},
      {"mission_missing_target", "Une de ces fiches n’existe plus dans le cahier, ou le cahier est clôturé."},
      {"target_already_assigned", "Une de ces fiches est déjà confiée à un autre agent."},
      {"mission_assignee_not_member", "Cet agent ne fait pas partie de l’équipe du chantier."},
      {"mission_not_transmitted", "La fiche ne peut être validée ou renvoyée qu’une fois la mission transmise."},
      {"project_not_editable", "Le chantier n’est plus modifiable."},
      {"target_in_mission", "Cette fiche est confiée à un agent : retirez-la-lui pour la remplir vous-même."},
      {"cahier_in_mission",
       "Une mission est en cours sur ce cahier : validez-la ou annulez-la avant de le clôturer ou de le "
       "supprimer."},
      {"", "Modification refusée."},
  }};
  return kTable;
}

std::string_view mission_error_message(std::string_view code) {
  const auto& table = mission_message_table();
  // Stops before the fallback row, which is returned when no code matches.
  for (std::size_t i = 0; i + 1 < table.size(); ++i)
    if (table[i].first == code) return table[i].second;
  return table.back().second;
}

// Compares two versions of a mission and words what changed for one viewer. A null previous means
// there is nothing to compare with, which leads to the new-mission notice for the assignee.
std::vector<MissionNotice> mission_notice_texts(const Mission* previous, const Mission& current,
                                                std::string_view viewer, bool manager) {
  std::vector<MissionNotice> out;
  const std::string number = std::to_string(current.number);
  const std::string head = "Mission n° " + number;
  const auto state = mission_state(current.state);
  // Anyone but the assignee gets at most one notice: a manager learns of a transmission that is
  // new or differs from the previous one. A second transmission after a send-back is thus
  // announced again.
  if (viewer != current.assignee) {
    if (manager && state == MissionState::kTransmise && current.transmission &&
        (!previous || !previous->transmission || *previous->transmission != *current.transmission))
      out.emplace_back(head + " transmise", current.assignee_name + " a terminé son travail : à valider.");
    return out;
  }
  if (previous) {
    // Cancelling replaces every per-fiche notice. It is told once, on the change into that state.
    if (state == MissionState::kAnnulee && !mission_cancelled(*previous)) {
      out.emplace_back(head + " annulée", "Elle est retirée de votre travail.");
      return out;
    }
    std::size_t validated = 0;
    for (const Target& t : current.targets) {
      const Target* before = nullptr;
      for (const Target& p : previous->targets)
        if (same_target_slot(p, t)) {
          before = &p;
          break;
        }
      // A fiche withdrawn in this change gets only this notice; its review is skipped.
      if (before && t.withdrawn && !before->withdrawn) {
        out.emplace_back(head + " : fiche retirée",
                         t.withdrawn->reason.empty() ? std::string("Le responsable a retiré une fiche.")
                                                     : t.withdrawn->reason);
        continue;
      }
      // Only a review that differs from the previous one is reported, so repeating the same
      // comparison base does not hide or add anything. Validations are counted for one summary,
      // while each fiche sent back gets its own notice, unless the viewer signed the review.
      if (t.review && (!before || before->review != t.review)) {
        if (t.review->decision == kDecisionValidee) {
          ++validated;
        } else if (t.review->decision == kDecisionAReprendre && t.review->by != viewer) {
          out.emplace_back(head + " : fiche à reprendre",
                           t.review->reason.empty() ? t.review->by_name + " vous la renvoie." : t.review->reason);
        }
      }
    }
    if (validated > 0) {
      bool work_left = false;
      // Targets sent back still count as work left. With three targets, two newly validated and
      // one open, the notice counts two; once none is open, it says all the work is validated.
      for (const Target& t : current.targets) work_left = work_left || target_is_open(t);
      if (state != MissionState::kAnnulee && work_left) {
        // One gives "1 fiche validée.", three give "3 fiches validées."
        const std::string s = validated == 1 ? "" : "s";
        out.emplace_back(head, std::to_string(validated) + " fiche" + s + " validée" + s + ".");
      } else {
        out.emplace_back(head + " validée", "Tout votre travail est validé.");
      }
    }
    return out;
  }
  // Someone who assigned the mission to themselves is not told about it.
  if (current.created_by == viewer || state != MissionState::kAttribuee) return out;
  bool any_open = false;
  for (const Target& t : current.targets) any_open = any_open || target_is_open(t);
  if (!any_open) return out;
  const std::size_t count = current.targets.size();
  out.emplace_back("Nouvelle mission n° " + number, current.created_by_name + " vous confie " +
                                                        std::to_string(count) + " fiche" + (count == 1 ? "" : "s") +
                                                        ".");
  return out;
}

namespace {

const cahier_vt::Fiche* find_fiche(const std::vector<cahier_vt::Fiche>& list, std::string_view id) {
  for (const cahier_vt::Fiche& f : list)
    if (f.id == id) return &f;
  return nullptr;
}

// The part of a book that an entrusted target covers: the fiche (only the target's installation rows when
// it names one) and the generic fiche it refers to.
struct FicheView {
  cahier_vt::Fiche fiche;
  std::optional<cahier_vt::Fiche> generic;
  bool operator==(const FicheView&) const = default;
};

// Builds a trimmed copy, so two versions of a book can be compared on the entrusted part alone.
// Empty when the book has no such fiche.
std::optional<FicheView> cahier_fiche_for_target(const cahier_vt::CahierVt& book, const Target& target) {
  const cahier_vt::Fiche* fiche = find_fiche(book.fiches, target.fiche);
  if (!fiche) return std::nullopt;
  FicheView view{*fiche, std::nullopt};
  // A reference to a generic fiche that the book lacks leaves this part empty, so adding or
  // removing that generic counts as a change.
  if (fiche->generic_id)
    if (const cahier_vt::Fiche* generic = find_fiche(book.generics, *fiche->generic_id)) view.generic = *generic;
  // Rows of other installations are dropped, so editing them does not trip the guard. The rest of
  // the fiche is still compared.
  if (target.installation) {
    std::erase_if(view.fiche.installations,
                  [&](const cahier_vt::Installation& row) { return row.id != *target.installation; });
  }
  return view;
}

}  // namespace

// Refuses a book change that touches a fiche under an open target, or that closes or trashes the
// book meanwhile. The list may mix books; targets of other books are ignored.
std::optional<std::string_view> mission_cahier_guard(const qv::json::Uuid& cahier_id,
                                                     const cahier_vt::CahierVt& stored,
                                                     const cahier_vt::CahierVt& next,
                                                     const std::vector<OpenTarget>& targets) {
  bool any = false;
  for (const OpenTarget& open : targets) {
    if (open.target.cahier_id != cahier_id) continue;
    any = true;
    // The optionals are compared too: a fiche deleted from the book differs from one present,
    // while one absent from both versions is equal.
    if (cahier_fiche_for_target(stored, open.target) != cahier_fiche_for_target(next, open.target))
      return kTargetInMission;
  }
  if (!any) return std::nullopt;
  // Only the move into a closed state or into the trash is refused; a book already there may still
  // be saved.
  if (next.state != stored.state && cahier_vt::is_closed_state(next.state)) return kCahierInMission;
  if (next.trashed_at && !stored.trashed_at) return kCahierInMission;
  return std::nullopt;
}

// Gathers the records and installation rows that each entry's author signed. Items carrying
// another person's signature, such as ones already in the fiche, are left out.
cahier_vt::MissionSignedItems collect_mission_signed_items(const std::vector<MissionSaisie>& entries) {
  cahier_vt::MissionSignedItems items;
  for (const MissionSaisie& entry : entries) {
    for (const auto& [operation, record] : entry.fiche.records)
      if (record.signed_by == entry.author) cahier_vt::attest_pointage(items, entry.fiche.id, operation, record);
    // The agent was given no other row of the fiche to sign.
    for (const auto& row : entry.fiche.installations)
      if (row.signed_by == entry.author && (!entry.installation || row.id == *entry.installation))
        cahier_vt::attest_installation_row(items, entry.fiche.id, row);
  }
  return items;
}

}  // namespace qv::protocol::mission
