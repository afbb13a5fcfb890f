// The shared work on one VT book: the collaboration view the UI shows, and the command that appends one
// signed act to the book's log. The act rules decide; this file reads, orders the checks and writes.

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "commands/cahier_vt/cahier_vt.hpp"
#include "database/sync/outbox.hpp"
#include "domain/helpers.hpp"
#include "domain/json/uuid.hpp"
#include "domain/text.hpp"
#include "domain/time.hpp"
#include "guards/scope.hpp"
#include "protocol/cahier_vt/collaboration.hpp"

namespace qv::commands::cahier_vt {
namespace {

using database::Connection;
using guards::ProjectRole;
namespace pcv = protocol::cahier_vt;

// Joins the parts of a target's sheet name: the second fiche, identified as X, gives "F2 · X", and
// a group fiche adds the installation's label after another dot.
constexpr std::string_view kSeparator = " \u00B7 ";

// The acts are borrowed pointers and each is dereferenced unchecked, so none may be null and the
// log that owns them must outlive the call. Starting from an explicit array makes an empty list []
// and not null.
nlohmann::json acts_to_value(std::span<const Received* const> acts) {
  nlohmann::json out = nlohmann::json::array();
  for (const Received* act : acts) out.push_back(pcv::received_act_to_value(*act));
  return out;
}

nlohmann::json point_states_to_value(const std::vector<pcv::PointState>& states) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& s : states) out.push_back(pcv::point_state_to_value(s));
  return out;
}

nlohmann::json target_entry(const CahierVt& book, pcv::Target target, std::string sheet, const pcv::Operation& op) {
  nlohmann::json entry = nlohmann::json::object();
  // The definition is looked up before the target is written out, and a target without one keeps
  // its "definition" key with null, so every entry has the same keys.
  auto definition = pcv::vt_definition_json(book, target);
  entry["applicable"] = op.applicable;
  entry["definition"] = definition ? nlohmann::json(std::move(*definition)) : nlohmann::json(nullptr);
  entry["label"] = op.label;
  entry["measure"] = op.value;
  entry["sheet"] = std::move(sheet);
  entry["target"] = pcv::vt_target_to_value(target);
  entry["tolerance"] = op.tolerance;
  return entry;
}

// Every point of the book that can be pointed, in book order; a fiche keeps its position number whatever
// the fiches before it gave.
nlohmann::json book_targets(const CahierVt& book) {
  nlohmann::json out = nlohmann::json::array();
  std::size_t n = 0;
  for (const pcv::Fiche& fiche : book.fiches) {
    ++n;
    const std::string prefix = "F" + std::to_string(n) + std::string(kSeparator) + fiche.identification;
    const auto kind = pcv::fiche_kind(fiche.kind);
    // A kind that is not recognised gives no targets and does not fail the whole list; the fiche
    // has already been counted, so the numbers after it do not shift.
    if (!kind) continue;
    switch (*kind) {
      case pcv::FicheKind::kUnit:
        // A unit fiche carries its own operations, so each gives one target: sections of 3 and 2
        // operations give 5 entries.
        for (const auto& section : fiche.sections)
          for (const auto& op : section.operations)
            out.push_back(target_entry(book, {fiche.id, "", op.id}, prefix, op));
        break;
      // A group fiche takes its operations from the generic fiche it names and repeats them for
      // each installation: 2 installations and a generic with 5 operations give 10 targets. The
      // target therefore needs the installation's id as well, or the same operation on two
      // installations could not be told apart.
      case pcv::FicheKind::kGroup: {
        // Inside the switch, continue moves on to the next fiche of the outer loop. A group that
        // names no generic, or below one that the book does not hold, is passed over without an
        // error.
        if (!fiche.generic_id) continue;
        const pcv::Fiche* generic = nullptr;
        for (const auto& g : book.generics) {
          if (g.id == *fiche.generic_id) {
            generic = &g;
            break;
          }
        }
        if (!generic) continue;
        for (const auto& installation : fiche.installations)
          for (const auto& section : generic->sections)
            for (const auto& op : section.operations)
              out.push_back(target_entry(book, {fiche.id, installation.id, op.id},
                                         prefix + std::string(kSeparator) + installation.label, op));
        break;
      }
      // These kinds give no target of their own; a generic's operations appear only through the
      // groups that use it. With no default label, a compiler can warn here when a new kind is
      // added.
      case pcv::FicheKind::kReleve:
      case pcv::FicheKind::kGeneric:
        break;
    }
  }
  return out;
}

// The name an act is signed with: only the ends of the whole are trimmed, so the inner spaces stay.
std::string actor_name_of(const SessionUser& user) {
  const std::string whole = user.first_name + " " + user.last_name;
  return std::string(text::trim_white_space(whole));
}

}  // namespace

// Turns a refusal code of the act rules into a validation error for the user. The code itself does
// not reach the message, so codes that share a text cannot be told apart afterwards.
AppError vt_act_error_message(std::string_view code) {
  static constexpr std::string_view kChanged =
      "Le cahier a changé. Actualisez-le et vérifiez les nouvelles informations avant de confirmer.";
  static constexpr std::string_view kReserveGone =
      "La réserve choisie n’est plus disponible. Choisissez une réserve ouverte.";
  static constexpr std::string_view kOwnOnly =
      "Vous pouvez retirer uniquement votre propre proposition. La signature du collègue est conservée.";
  static constexpr std::pair<std::string_view, std::string_view> kRows[] = {
      {"vt_closed", "Le cahier est clôturé. Ses pointages ne peuvent plus être modifiés."},
      {"vt_not_assignee", "Seul l’agent du lot peut confirmer sa transmission."},
      {"vt_wrong_reserve", kReserveGone},
      {"vt_missing_reserve", kReserveGone},
      {"vt_already_started", "Le travail partagé est déjà activé. Actualisez le cahier."},
      {"vt_manager_required", "Cette action est réservée au responsable VT."},
      {"vt_snapshot_changed", kChanged},
      {"vt_candidates_changed", kChanged},
      {"vt_definition_changed", kChanged},
      {"vt_assignment_changed", kChanged},
      {"vt_reserve_referenced", "Cette réserve est citée par un pointage et doit être conservée."},
      {"vt_revalidation_required",
       "L’opération a changé depuis ce constat : un nouveau pointage signé est nécessaire."},
      {"vt_invalid_lift_signature", "Complétez votre nom, la date et le visa pour lever la réserve."},
      {"vt_transmission_incomplete",
       "De nouvelles saisies restent à transmettre. Actualisez votre lot puis recommencez."},
      {"vt_decision_reason_required", "Indiquez le motif de votre décision."},
      {"vt_retained_requires_manager",
       "Ce constat a été retenu par le responsable. Demandez-lui une nouvelle vérification."},
      {"vt_cannot_replace_other_signer", kOwnOnly},
      {"vt_cannot_withdraw_other_signer", kOwnOnly},
  };
  // The fallback is set first and replaced only on an exact match, so a code without a row still
  // gives a full message. The suffix is added in both cases, which is why the rows must not repeat
  // it.
  std::string message(kActFallbackMessage);
  for (const auto& [c, m] : kRows) {
    if (c == code) {
      message = m;
      break;
    }
  }
  message += kActSuffix;
  return AppError::validation(message);
}

// Only a start marked received counts: one stored here with received=0 leaves this false. The
// view's "activated" flag and the check in cahier_vt_act both use this query, so they agree on
// when shared work is open.
Result<bool> start_act_received(Connection& conn, std::string_view id) {
  return TRY(conn.query_row<bool>(
      "SELECT EXISTS(SELECT 1 FROM cahier_vt_acts WHERE cahier_id=?1 AND received=1 AND "
      "json_extract(payload,'$.event.action.type')='start')",
      id));
}

// Builds the whole view from the scope it is given and opens none itself. cahier_vt_act calls it
// inside its open transaction, so it must stay on this connection and only read; a write added
// here would become part of that act.
Result<nlohmann::json> cahier_vt_collaboration_view(guards::Scope& scope, std::string_view id) {
  Connection& conn = scope.conn();
  const LoadedBook loaded = TRY(load_cahier_vt(scope, id));
  const CahierVt& book = loaded.book;
  // Two readings of the acts serve different ends: this log holds the active ones, from which
  // points, conflicts and the projected book are worked out, while the rows below include every
  // stored act, to count the pending and list the rejected.
  const std::vector<Received> log = TRY(cahier_vt_active_acts(conn, id));
  // The book's acts with what the platform said of them: refused (with the receipt's code) or still on their way.
  auto acts = TRY((conn.query_all<std::string, std::string, bool>(
      "SELECT id,payload,received FROM cahier_vt_acts WHERE cahier_id=?1 ORDER BY id", id)));
  std::vector<std::string> act_ids;
  act_ids.reserve(acts.size());
  for (const auto& act : acts) act_ids.push_back(std::get<0>(act));
  const auto refused = TRY(database::entities_with_refused_operations(conn, protocol::EntityKind::kCahierVtAct, act_ids));
  // The set holds views into the strings of refused, which must stay alive and unchanged as long
  // as the set is used.
  const std::set<std::string_view> refused_ids(refused.begin(), refused.end());
  const auto codes = TRY(database::rejected_entity_codes(conn, protocol::EntityKind::kCahierVtAct, act_ids));
  // Pending means neither received nor refused: of 5 acts with 2 received and 1 refused, 2 are
  // pending.
  std::int64_t pending = 0;
  for (const auto& [act_id, text, received] : acts)
    if (!received && !refused_ids.contains(act_id)) ++pending;
  const bool activated = TRY(start_act_received(conn, id));
  nlohmann::json rejected = nlohmann::json::array();
  for (const auto& [act_id, text, received] : acts) {
    auto code = codes.find(act_id);
    if (code == codes.end()) continue;
    // With exceptions turned off, bad text gives a discarded value. Anything but an object must
    // stop here, because setting a key on an array or a string would throw. One unreadable
    // rejected act fails the whole view.
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return fail(AppError::validation(kUnreadableHistoryMessage));
    // A rejection without a code is still listed, with null as its code.
    value["rejectionCode"] = code->second ? nlohmann::json(*code->second) : nlohmann::json(nullptr);
    rejected.push_back(std::move(value));
  }

  nlohmann::json conflicts = nlohmann::json::array();
  for (const std::string& reserve : pcv::vt_changed_reserve_ids(log)) {
    const auto heads = pcv::vt_events_matching(log, reserve);
    // A single matching act means the reserve's latest change is undisputed. Two or more are
    // concurrent changes, and all of them are shown so that the user can settle between them.
    if (heads.size() < 2) continue;
    nlohmann::json entry = nlohmann::json::object();
    entry["heads"] = acts_to_value(heads);
    entry["id"] = reserve;
    conflicts.push_back(std::move(entry));
  }

  // Acts marked late, those signed on a book already closed, are left out of the export's points
  // but still count in "points". An operation pointed only by a late act can thus differ between
  // the two lists.
  std::vector<Received> export_log;
  for (const Received& act : log)
    if (!act.late) export_log.push_back(act);

  nlohmann::json events = nlohmann::json::array();
  for (const Received& act : pcv::index_vt_acts(log)) events.push_back(pcv::received_act_to_value(act));
  nlohmann::json issues = nlohmann::json::array();
  for (auto& line : pcv::vt_summary_lines(book, log)) issues.push_back(std::move(line));

  nlohmann::json out = nlohmann::json::object();
  out["activated"] = activated;
  out["assignments"] = acts_to_value(pcv::vt_current_assignments(log));
  // This asks only for some active act, whereas "activated" needs a received start, so the two
  // flags are not interchangeable.
  out["enabled"] = !log.empty();
  out["events"] = std::move(events);
  out["exportPoints"] = point_states_to_value(pcv::vt_point_states(book, export_log));
  out["issues"] = std::move(issues);
  out["pending"] = pending;
  out["points"] = point_states_to_value(pcv::vt_point_states(book, log));
  // The acts are applied to give a separate result; the loaded book stays as stored, and "targets"
  // below is read from it and not from the projection.
  out["projected"] = pcv::cahier_vt_to_value(pcv::apply_vt_acts(book, log));
  out["rejectedEvents"] = std::move(rejected);
  out["reserveConflicts"] = std::move(conflicts);
  out["targets"] = book_targets(book);
  return out;
}

Result<nlohmann::json> cahier_vt_collaboration(AppState& state, std::string id) {
  auto scope = TRY(guards::enter(state));
  return cahier_vt_collaboration_view(scope, id);
}

Result<nlohmann::json> cahier_vt_act(AppState& state, std::string id, pcv::Action action) {
  // Shared work can no longer begin: refused before anything else, signed in or not.
  if (std::holds_alternative<pcv::Start>(action.value)) return fail(AppError::validation(kStartWithdrawnMessage));
  auto scope = TRY(guards::enter(state, {.writes = true}));
  Connection& conn = scope.conn();
  const Clock& clock = scope.clock();
  const SessionUser& user = scope.user();
  const LoadedBook loaded = TRY(load_cahier_vt(scope, id));
  const CahierVt& book = loaded.book;
  TRY(scope.gate(loaded.project_id, true));
  const std::string actor = TRY(scope.actor());
  const auto role = scope.role();
  const std::vector<Received> log = TRY(cahier_vt_active_acts(conn, id));
  if (book.trashed_at) return fail(AppError::validation(kRestoreFirstMessage));
  // A start still waiting to be received is not enough: no act may be signed until the platform's
  // confirmation is stored here.
  if (!TRY(start_act_received(conn, id))) return fail(AppError::validation(kActivationUnconfirmedMessage));

  // The time is read once, so a statement's signature and the event that carries it bear the same
  // instant.
  const std::string at = time::format_rfc3339(clock.wall());
  const std::string actor_name = actor_name_of(user);
  // Whatever identity, time or signature the caller sent in a statement is overwritten from the
  // session, the clock and the book. The visa is kept as sent and picks the signature; if the book
  // has none under it, the sent signature is cleared.
  if (auto* statement = std::get_if<pcv::Statement>(&action.value)) {
    statement->record.signed_by = actor;
    statement->record.signed_name = actor_name;
    statement->record.signed_at = at;
    auto signature = book.signatures.find(statement->record.visa);
    if (signature != book.signatures.end()) statement->signature = signature->second;
    else statement->signature.reset();
  }
  auto cahier_id = qv::json::Uuid::parse(id);
  if (!cahier_id) return fail(AppError::validation(kInvalidBookIdMessage));

  Received act;
  act.event.id = *qv::json::Uuid::parse(new_id());
  act.event.cahier_id = *cahier_id;
  act.event.actor = actor;
  act.event.actor_name = actor_name;
  act.event.at = at;
  // The action is moved only now because statement points into it; that pointer must not be used
  // after this line.
  act.event.action = std::move(action);
  // The rules run on the finished event, before anything is written. The last argument is true for
  // every role except Agent.
  if (auto code = pcv::validate_vt_act(book, log, act.event, actor, role != ProjectRole::Agent))
    return fail(vt_act_error_message(*code));
  // Must be set before the act is serialised, since the stored payload and the queued operation
  // have to carry the same mark.
  act.late = pcv::is_closed_state(book.state);
  const std::string payload = pcv::received_act_to_json(act);

  // The log row and its outbox operation are written in one transaction, so an act cannot be
  // stored without being queued, or queued without being stored. The row starts with received=0,
  // so the reply read below can already count it as pending.
  auto tx = TRY(conn.transaction());
  TRY(conn.execute("INSERT INTO cahier_vt_acts(id,project_id,cahier_id,payload,received) VALUES(?1,?2,?3,?4,0)",
                   act.event.id.to_string(), loaded.project_id, id, payload));
  TRY(enqueue_cahier_operation(conn, loaded.project_id, act, clock));
  // Read before the commit: a recorded act is never answered as a failed one.
  auto reply = TRY(cahier_vt_collaboration_view(scope, id));
  TRY(tx.commit());
  return reply;
}

}  // namespace qv::commands::cahier_vt
