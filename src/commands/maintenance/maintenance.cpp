/*
 * Lists, saves and deletes the maintenance sheets of a project, reads their history and saves the
 * project's sheet settings. List, save and delete go through document_store, which is given
 * kSheets and, for the two writes, callbacks holding the rules of this kind of document. The
 * callbacks of a save share three captured locals: check fills them and later steps read them. The
 * history and the settings run their own SQL on a scope opened here, and the settings save opens
 * its own transaction. Changes are queued for synchronisation on the same connection as the write
 * they follow.
 */
#include "commands/maintenance/maintenance.hpp"

#include <utility>

#include "commands/document_store/document_store.hpp"
#include "commands/projects/store.hpp"
#include "database/sync/outbox.hpp"
#include "domain/helpers.hpp"
#include "domain/json/json.hpp"
#include "domain/json/member.hpp"
#include "domain/text.hpp"
#include "domain/time.hpp"
#include "guards/scope.hpp"

namespace qv::commands::maintenance {
namespace {

using database::Connection;

using ::qv::json::member;

constexpr auto kSheets = document_store::document_table("maintenance_sheets", "sheet", kUnreadableStoredMessage, kInvalidSheetMessage,
    kNotFoundMessage, kOtherProjectMessage, kStaleSaveMessage, kStaleDeleteMessage);

// A missing key and a value that is not a string both give the empty string, so a typeId sent as
// the number 5 reaches the type check as "".
std::string text_member(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* v = member(object, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

// The check's phrase as a sentence.
AppError sentence(std::string_view phrase) {
  std::string out(phrase);
  // Only an ASCII first letter is raised; a phrase that starts with an accented letter, which
  // takes several bytes in UTF-8, keeps it as it is.
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  out += '.';
  return AppError::validation(out);
}

// Whether a control character (C0 or C1) is held; invalid UTF-8 counts as one.
bool has_control(std::string_view s) {
  for (std::size_t pos = 0; pos < s.size();) {
    auto d = text::decode_utf8_at(s, pos);
    // The failed decode is tested first, since there is no code to read then. A tab (0x09) or a
    // DEL (0x7F) is enough to refuse the text.
    if (!d || d->code < 0x20 || (d->code >= 0x7F && d->code <= 0x9F)) return true;
    pos += d->length;
  }
  return false;
}

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx): "é" is C3 A9, of which only
// C3 counts, so it is one character. The count means something only for valid UTF-8, which
// has_control establishes first in the save.
std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

// A run of white space is only remembered, then written as one space before the next other
// character: " a \t b " gives "a b". Text made of white space alone gives the empty string.
std::string fold_white_space(std::string_view text) {
  std::string out;
  std::string_view rest = text::trim_white_space(text);
  bool pending_space = false;
  for (std::size_t pos = 0; pos < rest.size();) {
    auto d = text::decode_utf8_at(rest, pos);
    // An undecodable byte is copied as it stands and counts for one, so the loop still moves
    // forward.
    const std::size_t len = d ? d->length : 1;
    if (d && text::is_white_space(d->code)) {
      pending_space = true;
    } else {
      if (pending_space) out += ' ';
      pending_space = false;
      out.append(rest.substr(pos, len));
    }
    pos += len;
  }
  return out;
}

// The scope is entered without a project, so the project is gated by hand before its role is read
// or a row is queried.
Result<nlohmann::json> maintenance_list(AppState& state, std::string project_id) {
  auto scope = TRY(guards::enter(state));
  Connection& conn = scope.conn();
  TRY(scope.gate(project_id));
  const auto role = scope.role();
  // NOCASE folds ASCII letters only, so "a1" sorts with "A1" but "é" and "É" stay apart. Rows that
  // cannot be read are reported under "unreadable", beside the items.
  document_store::DocumentListing listed = TRY(document_store::list_documents(
      conn, kSheets,
      "SELECT id,revision,payload FROM maintenance_sheets WHERE project_id=?1 ORDER BY type_id, repere COLLATE NOCASE",
      project_id));
  nlohmann::json out = nlohmann::json::object();
  // As stored, or {"logoHash":null} for a project without settings: the page fills in what is left out.
  out["settings"] = TRY(load_maintenance_settings(conn, project_id));
  out["me"] = TRY(scope.actor());
  out["role"] = std::string(guards::project_role_name(role));
  // This rests on the user's own role, not on the project role sent just above as "role".
  out["canEdit"] = scope.user().role != Role::Reader;
  out["items"] = std::move(listed.items);
  out["unreadable"] = listed.unreadable.to_value();
  return out;
}

// The callbacks capture these locals by reference, which holds because save_document runs them
// before this function returns. check must run before replaces and before_payload, which compare
// and query with the values it sets.
Result<nlohmann::json> maintenance_save(AppState& state, std::string project_id, std::optional<std::string> id,
                                        std::int64_t expected_revision, nlohmann::json sheet) {
  std::string type_id;
  std::string repere;
  std::string poste_id;
  // The sheet lent to the record the checks and the queue read, without a copy, then taken back.
  auto with_fiche = [](nlohmann::json& s, auto step) -> Status {
    protocol::FicheMaintenance fiche{std::move(s), false};
    Status status = step(fiche);
    // Taken back whatever the status, so a refused step does not leave the caller with an emptied
    // sheet. While the step runs, the content is in fiche and no longer in s.
    s = std::move(fiche.sheet);
    return status;
  };
  const document_store::DocumentSave save{
      .table = kSheets,
      // The store's own bound: the sheet's check holds a smaller one with the same message, so a form of exactly
      // this size is refused either way.
      .max_bytes = kMaxStoredSheetBytes, .too_large = kTooLargeMessage,
      .audit_action = "maintenance.save", .audit_entity = "maintenance_sheet",
      .stamp_actor = true,
      .check = [&](nlohmann::json& s, std::vector<document_store::Column>& columns) -> Status {
        type_id = text_member(s, "typeId");
        if (!protocol::is_maintenance_sheet_type(type_id)) return fail(AppError::validation(kUnknownTypeMessage));
        // Copied into a string at once, because the trimmed view points into a temporary that ends
        // with this statement. A missing mark becomes the empty string, which is accepted.
        repere = std::string(text::trim_white_space(text_member(s, "repere")));
        if (has_control(repere) || char_count(repere) > protocol::kMaxRepereChars) {
          return fail(AppError::validation(kBadRepereMessage));
        }
        // Written back so that the payload and the repere column hold the same trimmed mark.
        s["repere"] = repere;
        TRY(document_store::check_logo_hash(member(s, "logoHash"), kBadLogoMessage));
        const nlohmann::json* releves = member(s, "releves");
        const nlohmann::json* items = member(s, "items");
        // Either list may be absent; only one present with another shape is refused here.
        if ((releves && !releves->is_array()) || (items && !items->is_array())) {
          return fail(AppError::validation(kBadReadingsMessage));
        }
        poste_id = text_member(s, "posteId");
        columns = {{"poste_id", poste_id, true}, {"type_id", type_id, true}, {"repere", repere}};
        return {};
      },
      // A new sheet names its poste as the project's installations do; a sheet keeps its type and poste.
      .replaces = [&](document_store::SaveContext& ctx, nlohmann::json& s, const nlohmann::json* prev) -> Status {
        // No previous version means a new sheet. The name of its poste is taken from the
        // installation and replaces whatever the form sent; an installation without a name gives
        // an empty one.
        if (!prev) {
          const auto poste = TRY(projects::installation_name(ctx.conn, project_id, poste_id));
          if (!poste) return fail(AppError::validation(kNoPosteMessage));
          s["poste"] = poste->name ? std::string(text::trim_white_space(*poste->name)) : std::string();
        } else if (text::trim_white_space(text_member(*prev, "typeId")) != type_id ||
                   text::trim_white_space(text_member(*prev, "posteId")) != poste_id) {
          return fail(AppError::validation(kInconsistentMessage));
        }
        return {};
      },
      .before_payload = [&](document_store::SaveContext& ctx, const nlohmann::json&,
                            const std::string& sheet_id) -> Status {
        // The sheet's own id is left out, so saving it again with its mark unchanged is no clash.
        // "tgbt-1" clashes with "TGBT-1", and two empty marks clash too, hence at most one
        // unmarked sheet per type on a poste.
        const bool taken = TRY(ctx.conn.query_row<bool>(
            "SELECT EXISTS(SELECT 1 FROM maintenance_sheets WHERE project_id=?1 AND poste_id=?2 AND type_id=?3 AND "
            "repere=?4 COLLATE NOCASE AND id<>?5)",
            project_id, poste_id, type_id, repere, sheet_id));
        if (!taken) return {};
        // An empty mark has its own message, since the general one would quote nothing.
        if (repere.empty()) return fail(AppError::validation(kEmptyRepereTakenMessage));
        return fail(AppError::validation("La fiche « " + repere + " » existe déjà pour ce type sur ce poste."));
      },
      .validate = [&](nlohmann::json& s) {
        return with_fiche(s, [](const protocol::FicheMaintenance& fiche) -> Status {
          if (auto message = protocol::validate_fiche_maintenance(fiche)) return fail(sentence(*message));
          return {};
        });
      },
      .written = [&](document_store::SaveContext& ctx, nlohmann::json& s, const std::string& sheet_id,
                     std::int64_t revision, const std::string& payload) -> Status {
        // The history keeps the full payload of the revision, although maintenance_history returns
        // only its number, author and time.
        TRY(ctx.conn.execute(
            "INSERT INTO maintenance_sheet_history(sheet_id,revision,payload,saved_by,saved_by_name,saved_at) "
            "VALUES(?1,?2,?3,?4,?5,?6)",
            sheet_id, revision, payload, ctx.stamp, document_store::author_label(ctx.user), ctx.now));
        return with_fiche(s, [&](const protocol::FicheMaintenance& fiche) {
          return enqueue_maintenance_sheet_operation(ctx.conn, project_id, sheet_id, fiche, ctx.clock);
        });
      },
  };
  return document_store::save_document(state, save, project_id, id, expected_revision, std::move(sheet));
}

// Both paths end in the purge, whose marker makes apply_remote_maintenance_sheet ignore a later
// received state of the same id, so a deleted sheet does not come back.
Status maintenance_delete(AppState& state, std::string project_id, std::string id, std::int64_t expected_revision) {
  const document_store::DocumentDelete del{
      .table = kSheets,
      .audit_action = "maintenance.delete", .audit_entity = "maintenance_sheet",
      .reads_stored = true,
      // A sheet the central platform never had goes without a tombstone.
      .remove = [&](Connection& conn, const Clock& clock, const std::string& stored) -> Status {
        const bool replicated = TRY(database::entity_replicated(conn, protocol::EntityKind::kFicheMaintenance, id));
        if (replicated) {
          // The tombstone is built from the stored sheet, so unreadable stored text stops the
          // deletion of a replicated sheet; one that is not replicated is purged without being
          // parsed here.
          const nlohmann::json sheet = TRY(parse_stored_sheet(stored));
          TRY(enqueue_maintenance_sheet_operation(conn, project_id, id, protocol::maintenance_sheet_tombstone(sheet),
                                                  clock));
        }
        return purge_maintenance_sheet(conn, project_id, id, clock);
      },
  };
  return document_store::delete_document(state, del, project_id, id, expected_revision);
}

Result<nlohmann::json> maintenance_history(AppState& state, std::string project_id, std::string id) {
  auto scope = TRY(guards::enter(state, {.project = project_id}));
  Connection& conn = scope.conn();
  nlohmann::json out = nlohmann::json::array();
  // The join ties the sheet to the project that was checked: an id from another project, or of a
  // deleted sheet, gives an empty array and no error. With revisions 1 to 250, those from 250 down
  // to 51 are returned.
  TRY(conn.query("SELECT h.revision,h.saved_by_name,h.saved_at FROM maintenance_sheet_history h JOIN "
                 "maintenance_sheets m ON m.id=h.sheet_id WHERE h.sheet_id=?1 AND m.project_id=?2 ORDER BY "
                 "h.revision DESC LIMIT 200",
                 id, project_id, [&](database::Row& row) -> Status {
                   nlohmann::json entry = nlohmann::json::object();
                   entry["revision"] = TRY(row.get<std::int64_t>(0));
                   entry["savedBy"] = TRY(row.get<std::string>(1));
                   entry["savedAt"] = TRY(row.get<std::string>(2));
                   out.push_back(std::move(entry));
                   return {};
                 }));
  return out;
}

// The settings are rebuilt key by key, so anything besides logoHash and footers is dropped, and
// the same normalised object is stored, queued and returned. There is no expected revision: the
// last save wins.
Result<nlohmann::json> maintenance_settings_save(AppState& state, std::string project_id, nlohmann::json settings) {
  auto scope = TRY(guards::enter(state, {.writes = true, .project = project_id, .editable = true}));
  Connection& conn = scope.conn();
  const Clock& clock = scope.clock();
  if (!settings.is_object()) return fail(AppError::validation(kBadSettingsMessage));
  const nlohmann::json* logo = member(settings, "logoHash");
  TRY(document_store::check_logo_hash(logo, kBadLogoMessage));
  nlohmann::json normalised = nlohmann::json::object();
  // An absent logo is stored as an explicit null, the same form load_maintenance_settings answers
  // for a project without settings.
  normalised["logoHash"] = logo ? *logo : nlohmann::json(nullptr);
  if (const nlohmann::json* footers = member(settings, "footers")) {
    if (!footers->is_object()) return fail(AppError::validation(kBadFootersMessage));
    nlohmann::json kept = nlohmann::json::object();
    for (const auto& [key, value] : footers->items()) {
      if (!value.is_string()) return fail(AppError::validation(kBadFootersMessage));
      std::string folded = fold_white_space(value.get_ref<const std::string&>());
      // A blank footer is dropped, and if none remains the "footers" key is left out: {"x":"  "}
      // is stored as no footers at all.
      if (!folded.empty()) kept[key] = std::move(folded);
    }
    if (!kept.empty()) normalised["footers"] = std::move(kept);
  }
  auto record = qv::json::from_value_ref<protocol::MaintenanceSettings>(normalised);
  if (!record) return fail(AppError::validation(kBadSettingsMessage));
  // The limits apply to the folded text, so surplus white space does not count against a footer's
  // length.
  if (!protocol::validate_maintenance_settings(*record)) return fail(AppError::validation(kFooterLimitMessage));

  // Opened once all checks have passed, so a refused form writes nothing. The row and its queued
  // operation are committed together.
  auto tx = TRY(conn.transaction());
  TRY(conn.execute("INSERT INTO maintenance_settings(project_id,payload,updated_at) VALUES(?1,?2,?3) ON "
                   "CONFLICT(project_id) DO UPDATE SET payload=excluded.payload,updated_at=excluded.updated_at",
                   project_id, qv::json::to_text(normalised), time::format_rfc3339(clock.wall())));
  // Without a bound profile this queues nothing and succeeds, and the settings are simply stored.
  TRY(enqueue_maintenance_settings_operation(conn, project_id, *record, clock));
  TRY(tx.commit());
  return normalised;
}

}  // namespace qv::commands::maintenance
