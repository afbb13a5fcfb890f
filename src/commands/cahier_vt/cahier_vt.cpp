/*
 * Answers the commands on VT books: listing, creation, save, trash, restore, new edition and
 * history. Save, trash and restore all go through apply_change, which reads the book and its acts,
 * lets the protocol rules decide, and writes the outcome in one transaction. Creation and new
 * edition build a whole book instead, check it as one with no predecessor and store it at revision
 * 1. These commands and the listing answer through cahier_vt_view, which joins the stored book
 * with its active acts and the user's permissions. Listing also writes: it purges the books whose
 * time in the trash is over.
 */
#include "commands/cahier_vt/cahier_vt.hpp"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <functional>
#include <utility>

#include "commands/cahier_vt/mission_services.hpp"
#include "commands/local_users/store.hpp"
#include "database/sql/audit.hpp"
#include "database/sync/outbox.hpp"
#include "domain/helpers.hpp"
#include "domain/json/uuid.hpp"
#include "domain/text.hpp"
#include "domain/time.hpp"
#include "guards/project_access.hpp"
#include "guards/scope.hpp"
#include "protocol/cahier_vt/authorization.hpp"
#include "protocol/cahier_vt/change.hpp"
#include "protocol/cahier_vt/collaboration.hpp"
#include "protocol/cahier_vt/completeness.hpp"
#include "protocol/cahier_vt/validation.hpp"

namespace qv::commands::cahier_vt {
namespace {

using database::Connection;
using guards::ProjectRole;
namespace pcv = protocol::cahier_vt;

// Casts by number, so both enumerations must list the same roles in the same order. A role added
// or moved in one needs the same change in the other.
pcv::ProjectRole rule_role(ProjectRole role) { return static_cast<pcv::ProjectRole>(static_cast<std::uint8_t>(role)); }

std::string now_text(const Clock& clock) { return time::format_rfc3339(clock.wall()); }

// Today in the workstation's time zone, "%Y-%m-%d".
std::string local_date(const Clock& clock) {
  // localtime_r fills the caller's own tm, where localtime would share one static buffer between
  // threads.
  const std::time_t t = std::chrono::system_clock::to_time_t(clock.wall());
  std::tm tm{};
  localtime_r(&t, &tm);
  // Ten characters of date and the terminator need 11 bytes. A year of five digits would still
  // fit.
  char out[16];
  std::strftime(out, sizeof out, "%Y-%m-%d", &tm);
  return out;
}

// What a command hands to apply_change. The id is a view, so the string behind it must outlive the
// call; the commands pass their own parameter, which does.
struct Change {
  std::string_view id;
  std::int64_t expected_revision = 0;  // every caller sets it: this default is never read
  pcv::ChangeKind kind = pcv::ChangeKind::kSave;
  CahierVt book;  // a save's; a trash or a restore hands in none
  // Absent when the caller gave no list of acts, which is kept apart from an empty list.
  std::optional<std::vector<std::string>> seen;
};

// The audit row a change writes: a trash and a restore each their own, a save none.
std::optional<std::string_view> audit_action(pcv::ChangeKind kind) {
  // There is no default label, so a compiler can point out a kind added later. The return after
  // the switch serves only a value outside the enumeration.
  switch (kind) {
    case pcv::ChangeKind::kSave:
      return std::nullopt;
    case pcv::ChangeKind::kTrash:
      return "cahier_vt.trashed";
    case pcv::ChangeKind::kRestore:
      return "cahier_vt.restored";
  }
  return std::nullopt;
}

// A change rule's error, with the book validation's sentence when the rule is the validation's and it found one.
AppError rule_error(pcv::CahierRule rule, const std::optional<std::string>& fault) {
  // A fault found by the validation wins over the rule's general sentence, because it names the
  // exact point to correct.
  if (fault)
    return AppError::validation("Enregistrement refusé — " + *fault +
                                ". Corrigez ce point : vos autres saisies sont conservées.");
  return cahier_error_message(rule);
}

// What a refusal of the decision reads as.
AppError change_refusal_error(const pcv::ChangeRefusal& refusal) {
  // The first kinds have their message built here, some with the refusal's detail. A broken rule
  // leaves the switch and gets its sentence from rule_error.
  switch (refusal.kind) {
    case pcv::ChangeRefusalKind::kInvalidBookId:
      return AppError::validation(kInvalidBookIdMessage);
    case pcv::ChangeRefusalKind::kReserveAct:
      return AppError::validation(std::string(kReserveKeptPrefix) + refusal.detail);
    case pcv::ChangeRefusalKind::kSharedPointages:
      return AppError::validation(kSharedPointagesMessage);
    case pcv::ChangeRefusalKind::kSharedClosing:
      return AppError::validation(kSharedClosingMessage);
    case pcv::ChangeRefusalKind::kMissions:
      return AppError::forbidden(refusal.detail);
    case pcv::ChangeRefusalKind::kRule:
      break;
  }
  return rule_error(refusal.rule, refusal.fault);
}

// The one road of a change of an existing book (save, trash, restore): the book and what the decision needs
// read, the project's gate, the decision, then one write; every refusal leaves the store as it was.
Result<nlohmann::json> apply_change(guards::Scope& scope, Change change) {
  Connection& conn = scope.conn();
  const Clock& clock = scope.clock();
  const SessionUser& user = scope.user();
  // The commands enter the scope without naming a project, since the page sends only the book's
  // id. The project is therefore read from the stored book and only then passed to the gate; the
  // actor and role used below are read after it.
  TRY(scope.require_writes());
  const LoadedBook stored = TRY(load_cahier_vt(scope, change.id));
  TRY(scope.gate(stored.project_id, true));
  // The page must have edited the revision now stored: with 7 in the store, an expected 6 is
  // refused as stale, and so is 8. Nothing is merged at this level.
  if (change.expected_revision != stored.revision) return fail(AppError::validation(kStaleMessage));
  const std::string actor = TRY(scope.actor());
  const auto role = scope.role();

  const std::vector<Received> acts = TRY(cahier_vt_active_acts(conn, change.id));
  // Pending acts are looked up only when the book has active acts; otherwise the answer is false
  // without a query.
  const bool pending = !acts.empty() && TRY(cahier_vt_has_pending_acts(conn, change.id));
  const MissionServices& missions = mission_services();
  const pcv::ChangeGuard guard = TRY(missions.change_guard(conn, stored.project_id, change.id));
  const pcv::MissionSignedItems entries = TRY(missions.signed_items(conn, change.id));
  // The rules take the source of ids from here instead of making their own. The dereference relies
  // on new_id giving a string that parses as a UUID.
  const std::function<pcv::ActId()> new_act_id = [] { return *qv::json::Uuid::parse(new_id()); };
  // Everything the rules need is handed over as values or references to locals, so the decision
  // itself makes no query on this connection. Only a save proposes a book; a trash or a restore
  // passes null and the rules start from the stored one.
  auto decided = pcv::decide_change({.book_id = change.id,
                                     .stored = stored.book,
                                     .kind = change.kind,
                                     .proposed = change.kind == pcv::ChangeKind::kSave ? &change.book : nullptr,
                                     .log = acts,
                                     .seen = change.seen,
                                     .pending_acts = pending,
                                     .actor = actor,
                                     .actor_name = session_display_name(user),
                                     .role = rule_role(role),
                                     .now = clock.wall(),
                                     .signed_items = entries,
                                     .missions = guard,
                                     .new_act_id = new_act_id});
  if (!decided) return fail(change_refusal_error(decided.error()));
  pcv::ChangeDecision& decision = *decided;
  // From here on the decided book counts, not the one the page proposed: it is what gets checked,
  // written and shown in the reply.
  const CahierVt& book = decision.book;
  // A book going to the trash skips the test of its number. A restore passes through it, because
  // another book may have taken the number in the meantime.
  if (!book.trashed_at) TRY(cahier_vt_number_unique(conn, stored.project_id, change.id, book));

  // The expected revision equals the stored one at this point, so 7 becomes 8.
  const std::int64_t revision = change.expected_revision + 1;
  // The request holds pointers into decision and stored, which must both live until the write is
  // done. Moving the acts out leaves decision.book untouched.
  WriteRequest write{.project_id = stored.project_id,
                     .id = change.id,
                     .revision = revision,
                     .book = &book,
                     .creation = false,
                     .acts = std::move(decision.acts),
                     .replicate = decision.replicate,
                     .stored_override = decision.stored_override ? &*decision.stored_override : nullptr,
                     .stored = &stored.book,
                     .audit_action = audit_action(change.kind),
                     .audit_user = user.id};
  // Opened only after the reads and the decision, so a refusal never starts a transaction. The
  // reply is built before the commit: if it fails, the function returns without committing and the
  // user is not told of an error over a change that was kept.
  auto tx = TRY(conn.transaction());
  TRY(write_cahier_vt(conn, write, clock));
  auto reply = TRY(cahier_vt_view(conn, change.id, revision, book, actor, role, clock));
  TRY(tx.commit());
  return reply;
}

}  // namespace

// ---- Messages ----

AppError cahier_error_message(pcv::CahierRule rule) {
  using R = pcv::CahierRule;
  switch (rule) {
    case R::kClosed:
      return AppError::validation(
          "Le cahier est clôturé : seul le suivi de levée des réserves peut encore évoluer. Créez une nouvelle "
          "édition pour le modifier.");
    case R::kTrashed:
      return AppError::validation("Ce cahier est dans la corbeille. Restaurez-le avant de le modifier.");
    case R::kIncomplete:
      return AppError::validation(
          "Clôture impossible : des opérations, des visas ou la signature du responsable des VT manquent.");
    // cahier_vt_view counts its days left from the same 30, so the sentence and the count change
    // together.
    case R::kTrashExpired:
      return AppError::validation("Le délai de restauration de 30 jours est dépassé.");
    case R::kInvalidTransition:
      return AppError::validation("Changement d’état non autorisé.");
    case R::kSignedByOther:
      return AppError::forbidden(
          "Ce pointage est signé par un autre agent : seul son signataire peut le modifier. Une réserve levée le "
          "fait passer en C sous la signature de l’agent qui lève.");
    case R::kCreatorRequired:
      return AppError::forbidden(
          "Seul le créateur du cahier (responsable VT) peut le supprimer, le restaurer ou changer le responsable "
          "des VT.");
    case R::kManagerRequired:
      return AppError::forbidden(
          "Cette modification est réservée au responsable VT. En tant qu’agent VT, vous ajoutez et remplissez vos "
          "fiches, pointez sous votre signature et gérez les réserves.");
    case R::kSignatureForged:
      return AppError::forbidden("Un pointage ou une levée ne peut être signé qu’au nom du compte connecté.");
    case R::kClosedNotDeletable:
      return AppError::forbidden(
          "Un cahier clôturé est conservé pendant toute la durée de vie de l’installation (IG93223 § 5). Il peut "
          "être archivé, pas supprimé.");
    case R::kProjectManagerRequired:
      return AppError::forbidden("Seul le responsable VT du chantier crée un cahier ou son édition suivante.");
    // These have no sentence of their own: the common one (the validation's own, with its detail, comes from
    // validate_cahier_for_save).
    case R::kInvalid:
    case R::kRestoreOnly:
    case R::kTrashOnly:
    case R::kIdentityImmutable:
    case R::kInvalidCreation:
      return AppError::validation(kCommonRuleMessage);
  }
  return AppError::validation(kCommonRuleMessage);
}

// Passes through rule_refusal so that a creation names the faulty point of the book just as a save
// does.
AppError validate_cahier_for_save(pcv::CahierRule rule, const CahierVt& book) {
  const pcv::ChangeRefusal refusal = pcv::rule_refusal(rule, book);
  return rule_error(refusal.rule, refusal.fault);
}

// ---- View ----

std::optional<std::int64_t> seconds_in_trash(std::string_view trashed_at, const Clock& clock) {
  // Whole seconds since the book was put in the trash, or nothing when the date cannot be read.
  // Callers treat that as unknown: the view shows no count and the purge keeps the book.
  auto seconds = time::parse_rfc3339_seconds(trashed_at);
  if (!seconds) return std::nullopt;
  // The fraction of a second, when written, right after the seconds field.
  std::int64_t fraction_ns = 0;
  // A date such as "2031-04-09T10:20:30" is 19 characters long, so index 19 holds the point when a
  // fraction is written. For ".25" the loop adds 2 × 100,000,000 and 5 × 10,000,000, which is
  // 250,000,000 ns.
  if (trashed_at.size() > 19 && trashed_at[19] == '.') {
    std::int64_t scale = 100'000'000;
    for (std::size_t i = 20; i < trashed_at.size() && trashed_at[i] >= '0' && trashed_at[i] <= '9'; ++i) {
      fraction_ns += (trashed_at[i] - '0') * scale;
      // After nine digits the scale reaches 0, so further digits add nothing.
      scale /= 10;
    }
  }
  const std::int64_t now_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(clock.wall().time_since_epoch()).count();
  // The 128-bit type keeps the product from overflowing: in 64 bits, nanoseconds since 1970 run
  // out in the year 2262, and the date comes from stored text.
  const __int128 elapsed = static_cast<__int128>(now_ns) - (static_cast<__int128>(*seconds) * 1'000'000'000 + fraction_ns);
  // The division drops the fraction. A book trashed at 10:00:00.25 and looked at on 10:00:30 has
  // been there 29.75 s, which gives 29.
  return static_cast<std::int64_t>(elapsed / 1'000'000'000);
}

// Builds the page's picture of one book. The stored book and the acts stay separate: acts show up
// in the reserves, the issues and the list of events, while the other fields are those of the book
// itself.
Result<nlohmann::json> cahier_vt_view(Connection& conn, std::string_view id, std::int64_t revision,
                                      const CahierVt& book, std::string_view actor, ProjectRole role,
                                      const Clock& clock) {
  nlohmann::json days_left = nullptr;
  if (book.trashed_at) {
    // A started day still counts as left: after 86,399 s the result is 30, after 86,400 s it is
    // 29. Past the limit it stays at 0 instead of going negative. Outside the trash, or with an
    // unreadable date, daysLeft is null.
    if (auto seconds = seconds_in_trash(*book.trashed_at, clock))
      days_left = std::max<std::int64_t>(0, 30 - *seconds / 86'400);
  }
  const std::vector<Received> acts = TRY(cahier_vt_active_acts(conn, id));
  nlohmann::json cahier = pcv::cahier_vt_to_value(book);
  nlohmann::json issues = nlohmann::json::array();
  nlohmann::json events = nlohmann::json::array();
  if (acts.empty()) {
    cahier["reserves"] = pcv::reserve_list_to_value(pcv::effective_vt_reserves(book, acts));
    for (auto& line : pcv::cahier_completeness_issues(book)) issues.push_back(std::move(line));
  } else {
    cahier["reserves"] = pcv::reserve_list_to_value(pcv::effective_vt_reserves(book, acts));
    // With acts, completeness is judged on the book as the acts leave it. Judging the stored book
    // alone would report as missing what an act has already supplied.
    for (auto& line : pcv::cahier_completeness_issues(pcv::apply_vt_acts(book, acts))) issues.push_back(std::move(line));
    for (auto& line : pcv::vt_summary_lines(book, acts)) issues.push_back(std::move(line));
    for (const Received& act : acts) events.push_back(act.event.id.to_string());
  }
  // Stays null for a book that has no operation recorded.
  auto sync = TRY(database::latest_operation_status(conn, protocol::EntityKind::kCahierVt, id));

  const bool manager = role != ProjectRole::Agent;
  const bool creator = actor == book.creator;
  nlohmann::json permissions = nlohmann::json::object();
  permissions["creator"] = creator;
  permissions["edition"] = manager;
  permissions["export"] = manager;
  permissions["manager"] = manager;
  // An organisation manager may trash any open book, another manager only their own, an agent
  // none. These flags tell the page what to offer; apply_change submits the request to the rules
  // again.
  permissions["trash"] = manager && (role == ProjectRole::OrganizationManager || creator) &&
                         pcv::is_open_state(book.state);

  nlohmann::json out = nlohmann::json::object();
  out["cahier"] = std::move(cahier);
  out["collaboration"] = !acts.empty();
  out["collaborationEvents"] = std::move(events);
  out["daysLeft"] = std::move(days_left);
  out["id"] = std::string(id);
  out["issues"] = std::move(issues);
  out["permissions"] = std::move(permissions);
  out["revision"] = revision;
  out["sync"] = sync ? nlohmann::json(std::move(*sync)) : nlohmann::json(nullptr);
  return out;
}

// Gives the mark of the next edition: an empty one becomes "1", "3" becomes "4", "+7" becomes "8"
// and "007" becomes "8". Anything that is not a plain number gets a suffix, so "B" becomes "B-1"
// and then "B-1-1".
std::string next_indice(std::string_view indice) {
  const std::string_view trimmed = text::trim_white_space(indice);
  if (trimmed.empty()) return "1";
  std::string_view digits = trimmed;
  // from_chars does not accept a leading plus sign, so it is removed first.
  if (digits.front() == '+') digits.remove_prefix(1);
  // all_of is true for an empty range, hence the separate test: a lone "+" is text and becomes
  // "+-1".
  const bool decimal =
      !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (decimal) {
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The sum is made in 64 bits so that 4294967295 becomes 4294967296 and not 0. A number too
    // large for 32 bits fails the parse and takes the suffix instead.
    if (ec == std::errc() && end == digits.data() + digits.size()) return std::to_string(std::uint64_t{value} + 1);
  }
  std::string out(trimmed);
  out += "-1";
  return out;
}

// ---- Commands ----

Result<nlohmann::json> cahier_vt_list(AppState& state, std::string project_id) {
  auto scope = TRY(guards::enter(state, {.project = project_id}));
  Connection& conn = scope.conn();
  const Clock& clock = scope.clock();
  const SessionUser& user = scope.user();

  // Books past their 30 days in the trash go for good once no operation of theirs waits on the platform,
  // each in its own transaction with its audit row: a failure leaves the book whole.
  // The kept labels tell which books are in the trash without reading every payload.
  auto trashed = TRY((conn.query_all<std::string, std::string>(
      "SELECT c.id,c.payload FROM cahiers_vt c LEFT JOIN cahier_vt_labels l ON l.cahier_id=c.id WHERE "
      "c.project_id=?1 AND coalesce(l.trashed,1)=1 AND json_extract(c.payload,'$.trashedAt') IS NOT NULL",
      project_id)));
  // All rows are in memory before the loop, so the deletions inside do not disturb a running
  // query. A book without a label comes through as possibly trashed, and its payload settles the
  // matter.
  for (const auto& [id, payload] : trashed) {
    auto book = pcv::cahier_vt_from_json(payload);
    if (!book || !book->trashed_at) continue;
    auto seconds = seconds_in_trash(*book->trashed_at, clock);
    // A book is due as soon as its time reaches the limit, not one second after. One whose date
    // cannot be read is kept.
    if (!seconds || *seconds < kTrashSeconds) continue;
    // Open operations only postpone the purge: the next listing tries the book again.
    const bool unsettled = TRY(database::has_open_operation(conn, protocol::EntityKind::kCahierVt, id));
    if (unsettled) continue;
    auto tx = TRY(conn.transaction());
    // Photos and events refer to the book by its id, so they go before the row they belong to.
    TRY(conn.execute("DELETE FROM cahier_vt_photos WHERE cahier_id=?1", id));
    TRY(conn.execute("DELETE FROM cahier_vt_events WHERE cahier_id=?1", id));
    TRY(conn.execute("DELETE FROM cahiers_vt WHERE id=?1", id));
    TRY(database::insert_audit_event(conn, std::nullopt, "cahier_vt.purged", "cahier_vt", id, clock));
    TRY(tx.commit());
  }

  const std::string actor = TRY(scope.actor());
  const auto role = scope.role();
  nlohmann::json items = nlohmann::json::array();
  nlohmann::json trash = nlohmann::json::array();
  auto rows = TRY((conn.query_all<std::string, std::int64_t, std::string>(
      "SELECT id,revision,payload FROM cahiers_vt WHERE project_id=?1 ORDER BY updated_at DESC", project_id)));
  for (const auto& [id, revision, payload] : rows) {
    // Here an unreadable payload fails the listing, whereas the purge above just passes over it.
    const CahierVt book = TRY(cahier_vt_from_payload(payload));
    if (!book.trashed_at) {
      items.push_back(TRY(cahier_vt_view(conn, id, revision, book, actor, role, clock)));
    } else if (role == ProjectRole::OrganizationManager || (role == ProjectRole::VtManager && actor == book.creator)) {
      // Only an organisation manager sees every trashed book; a VT manager sees those they
      // created. For anyone else the book is left out without a message.
      trash.push_back(TRY(cahier_vt_view(conn, id, revision, book, actor, role, clock)));
    }
  }

  nlohmann::json people = nlohmann::json::array();
  bool actor_listed = false;
  auto accounts = TRY(local_users::writing_accounts(conn));
  for (auto& [pid, name] : accounts) {
    // Compared before the id is moved into the list, as the moved string can no longer be relied
    // on.
    if (pid == actor) actor_listed = true;
    people.push_back({{"id", std::move(pid)}, {"name", std::move(name)}});
  }
  // Makes sure the id given as "me" has an entry with a name in "people", even when the account is
  // not among the writing ones.
  if (!actor_listed) people.push_back({{"id", actor}, {"name", session_display_name(user)}});

  nlohmann::json out = nlohmann::json::object();
  out["canCreate"] = role != ProjectRole::Agent;
  out["items"] = std::move(items);
  out["me"] = actor;
  out["people"] = std::move(people);
  out["role"] = std::string(guards::project_role_name(role));
  out["trash"] = std::move(trash);
  return out;
}

Result<nlohmann::json> cahier_vt_create(AppState& state, std::string project_id, CahierVt cahier) {
  // The project is known from the request, so entering the scope covers the write and project
  // checks that apply_change has to make step by step.
  auto scope = TRY(guards::enter(state, {.writes = true, .project = project_id, .editable = true}));
  Connection& conn = scope.conn();
  const Clock& clock = scope.clock();
  const SessionUser& user = scope.user();
  const auto role = scope.role();
  const std::string actor = TRY(scope.actor());

  const std::string now = now_text(clock);
  // State, creator, dates and reserves are set here whatever the page sent, so a new book always
  // starts in preparation under the connected account. This must come before the check below,
  // which judges the book as it will be stored.
  cahier.state = std::string(pcv::book_state_word(pcv::BookState::kPreparation));
  cahier.trashed_at.reset();
  cahier.creator = actor;
  cahier.creator_name = session_display_name(user);
  cahier.created_at = now;
  cahier.updated_at = now;
  cahier.reserves.clear();
  for (auto& f : cahier.fiches) f.created_by = actor;
  for (auto& f : cahier.generics) f.created_by = actor;
  // The null pointer stands for the previous book: there is none, so the rules judge a creation. A
  // returned code is the rule that was broken.
  if (auto code = pcv::check_cahier_change(cahier, nullptr, actor, rule_role(role), clock.wall()))
    return fail(validate_cahier_for_save(*code, cahier));

  const std::string id = new_id();
  // The check takes the book's own id, which is why the id is made before it.
  TRY(cahier_vt_number_unique(conn, project_id, id, cahier));
  auto tx = TRY(conn.transaction());
  TRY(write_cahier_vt(conn,
                      {.project_id = project_id,
                       .id = id,
                       .revision = 1,
                       .book = &cahier,
                       .creation = true,
                       .replicate = true,
                       .audit_action = "cahier_vt.created",
                       .audit_user = user.id},
                      clock));
  auto reply = TRY(cahier_vt_view(conn, id, 1, cahier, actor, role, clock));
  TRY(tx.commit());
  return reply;
}

Result<nlohmann::json> cahier_vt_save(AppState& state, std::string id, std::int64_t expected_revision, CahierVt cahier,
                                      std::optional<std::vector<std::string>> seen_acts) {
  auto scope = TRY(guards::enter(state));
  // The scope was entered with no conditions because apply_change makes the write, project and
  // revision checks itself.
  return apply_change(scope, {.id = id,
                              .expected_revision = expected_revision,
                              .kind = pcv::ChangeKind::kSave,
                              .book = std::move(cahier),
                              .seen = std::move(seen_acts)});
}

Result<nlohmann::json> cahier_vt_trash(AppState& state, std::string id, std::int64_t expected_revision,
                                       std::string confirmation) {
  auto scope = TRY(guards::enter(state));
  const LoadedBook stored = TRY(load_cahier_vt(scope, id));
  // The user must type the book's label exactly, capitals included; only white space around the
  // typed text is forgiven. The book is loaded here for its label and once more in apply_change,
  // which makes its own checks.
  if (text::trim_white_space(confirmation) != pcv::cahier_vt_label(stored.book))
    return fail(AppError::validation(kConfirmationMessage));
  return apply_change(scope, {.id = id, .expected_revision = expected_revision, .kind = pcv::ChangeKind::kTrash});
}

Result<nlohmann::json> cahier_vt_restore(AppState& state, std::string id, std::int64_t expected_revision) {
  auto scope = TRY(guards::enter(state));
  // A book that cannot be read is answered as it is, before the change is judged.
  TRY(load_cahier_vt(scope, id));
  return apply_change(scope, {.id = id, .expected_revision = expected_revision, .kind = pcv::ChangeKind::kRestore});
}

// Copies a book into a new one under a new id and leaves the source unwritten. The copy is
// adjusted field by field, so a field not touched below carries over to the new edition.
Result<nlohmann::json> cahier_vt_new_edition(AppState& state, std::string id) {
  auto scope = TRY(guards::enter(state, {.writes = true}));
  Connection& conn = scope.conn();
  const Clock& clock = scope.clock();
  const SessionUser& user = scope.user();
  const LoadedBook source = TRY(load_cahier_vt(scope, id));
  TRY(scope.gate(source.project_id, true));
  const std::string actor = TRY(scope.actor());
  const auto role = scope.role();
  if (role == ProjectRole::Agent) return fail(cahier_error_message(pcv::CahierRule::kProjectManagerRequired));
  // Only the trash rules a source out here. A closed book is accepted, which is the way the
  // message for a closed book points to.
  if (source.book.trashed_at) return fail(cahier_error_message(pcv::CahierRule::kTrashed));

  CahierVt book = source.book;
  const std::string now = now_text(clock);
  book.state = std::string(pcv::book_state_word(pcv::BookState::kPreparation));
  book.trashed_at.reset();
  book.creator = actor;
  book.creator_name = session_display_name(user);
  book.created_at = now;
  book.updated_at = now;
  book.previous_edition = id;
  // The new creator does not also stay responsible. If A created the source and B was responsible,
  // an edition opened by B has B as creator and A as responsible. If B was both, the post is left
  // empty. A responsible other than the actor is kept.
  if (book.responsible && *book.responsible == actor) {
    if (source.book.creator == actor) book.responsible.reset();
    else book.responsible = source.book.creator;
  }
  book.reserves.clear();
  book.header.indice = next_indice(source.book.header.indice);
  book.header.edition_date = local_date(clock);
  // Dates and visas vouch for the earlier edition only, so they are cleared and must be given
  // again; the rest of both blocks is kept.
  book.header.preparation.date.clear();
  book.header.preparation.visa.clear();
  book.header.responsible.date.clear();
  book.header.responsible.visa.clear();
  // The new edition's sheets start blank: what an agent fills in is cleared, as in the agent's own form.
  for (auto& f : book.fiches) f = pcv::normalised_fiche_copy(f);
  // Checked as a creation, after all the adjustments. A refusal reads as the rule's general
  // sentence, without the detail cahier_vt_create adds.
  if (auto code = pcv::check_cahier_change(book, nullptr, actor, rule_role(role), clock.wall()))
    return fail(cahier_error_message(*code));

  const std::string new_book_id = new_id();
  TRY(cahier_vt_number_unique(conn, source.project_id, new_book_id, book));
  auto tx = TRY(conn.transaction());
  TRY(write_cahier_vt(conn,
                      {.project_id = source.project_id,
                       .id = new_book_id,
                       .revision = 1,
                       .book = &book,
                       .creation = true,
                       .replicate = true,
                       .audit_action = "cahier_vt.edition",
                       .audit_user = user.id},
                      clock));
  auto reply = TRY(cahier_vt_view(conn, new_book_id, 1, book, actor, role, clock));
  TRY(tx.commit());
  return reply;
}

Result<nlohmann::json> cahier_vt_history(AppState& state, std::string id) {
  auto scope = TRY(guards::enter(state));
  Connection& conn = scope.conn();
  // Called for its refusal alone: a book that cannot be loaded answers with that error, not with
  // an empty history.
  TRY(load_cahier_vt(scope, id));
  nlohmann::json out = nlohmann::json::array();
  // From what each revision's write kept of it (database/schema/auxiliary/cahier_vt_history.sql): no stored book
  // is read, however many revisions a day's pointing left.
  TRY(conn.query("SELECT revision,created_at,state,trashed FROM cahier_vt_event_summaries WHERE cahier_id=?1 ORDER BY "
                 "created_at,revision",
                 id, [&](database::Row& row) -> Status {
                   // The indexes follow the SELECT list. Entries run from oldest to newest, and
                   // the revision orders those written at the same time.
                   nlohmann::json entry = nlohmann::json::object();
                   entry["revision"] = TRY(row.get<std::int64_t>(0));
                   entry["at"] = TRY(row.get<std::string>(1));
                   entry["state"] = TRY(row.get<std::string>(2));
                   entry["trashed"] = TRY(row.get<bool>(3));
                   out.push_back(std::move(entry));
                   return {};
                 }));
  return out;
}

}  // namespace qv::commands::cahier_vt
