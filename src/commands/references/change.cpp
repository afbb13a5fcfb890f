// The library's change command: guards, read-only and withdrawal rules, size cap, the transaction, the
// history row and the dispatch to the operations.

#include "domain/text.hpp"
#include "commands/references/change.hpp"

#include <exception>

#include "commands/references/inspect_pdf.hpp"
#include "commands/references/library.hpp"
#include "database/sealed/reference_objects.hpp"
#include "domain/helpers.hpp"
#include "domain/log.hpp"
#include "guards/guards.hpp"
#include "guards/project_access.hpp"
#include "guards/scope.hpp"

namespace qv::commands::references {
using database::Connection;
using nlohmann::json;

namespace {

// ChangeContext::field returns a reference, so a missing key needs a null that outlives the call;
// a temporary would dangle.
const json kNull = nullptr;

// A value that is not a string counts as not official, so an absent or null link passes here and
// is left to the operation.
bool is_official(const json& value) {
  if (!value.is_string()) return false;
  const auto& s = value.get_ref<const std::string&>();
  return s.size() >= 9 && s.starts_with("official-");
}

// Looks at the id of the change and at seven top-level keys of its data. An operation that takes
// an official id under another key would escape the read-only rule unless the key is added here.
bool touches_official(const Change& change) {
  if (change.id && change.id->size() >= 9 && change.id->starts_with("official-")) return true;
  if (!change.data.is_object()) return false;
  for (const char* key : {"documentId", "editionId", "sourceId", "targetId", "targetEditionId", "parentId",
                          "categoryId"}) {
    auto it = change.data.find(key);
    if (it != change.data.end() && is_official(*it)) return true;
  }
  return false;
}

// Archived, purged, withdrawn by the official catalogue or deleted notices take no new usage.
Result<bool> edition_withdrawn(Connection& conn, const std::string& edition) {
  // An unknown or empty edition id matches no row and gives false, so this says nothing about
  // whether the edition exists. Withdrawals are matched by the bare document id or with the
  // prefix: "x7" also matches "official-document-x7".
  const auto withdrawn = TRY(conn.query_row<std::int64_t>(
             "SELECT EXISTS(SELECT 1 FROM reference_editions e JOIN reference_documents d ON d.id=e.document_id "
             "WHERE e.id=?1 AND (d.archived=1 OR EXISTS(SELECT 1 FROM reference_remote_purges p WHERE "
             "p.document_id=d.id) OR EXISTS(SELECT 1 FROM reference_remote_withdrawals w WHERE w.document_id=d.id "
             "OR w.document_id=('official-document-'||d.id)) OR EXISTS(SELECT 1 FROM reference_history h WHERE "
             "h.document_id=d.id AND h.operation='deleteDocument')))",
             edition));
  return withdrawn != 0;
}

using Operation = Status (*)(ChangeContext&);

// Links an action name to its function. `writes_objects` decides whether the store is held around
// the transaction, so it must be true for an operation that stores an object.
struct ActionRow {
  std::string_view action;
  Operation operation;
  // Whether the operation puts an object in the store before its rows commit.
  bool writes_objects = false;
};

constexpr ActionRow kActions[] = {
    {"document", &change_document},
    {"edition", &change_edition},
    {"archive", &change_archive},
    {"deleteDocument", &change_delete_document},
    {"deleteEdition", &change_delete_edition},
    {"importPdf", &change_import_pdf, true},
    {"category", &change_category},
    {"deleteCategory", &change_delete_category},
    {"classify", &change_classify},
    {"relation", &change_relation},
    {"unlink", &change_unlink},
    {"declareAssociated", &change_declare_associated},
    {"validate", &change_validate},
    {"grantValidation", &change_grant_validation},
    {"usage", &change_usage},
    {"ruleUsage", &change_rule_usage},
    {"removeUsage", &change_remove_usage},
};

// Exact, case-sensitive match; null for an unknown name, which apply_reference_change turns into
// an error.
const ActionRow* find_action(std::string_view action) {
  for (const auto& row : kActions)
    if (row.action == action) return &row;
  return nullptr;
}

}  // namespace

// Never fails: data that is not an object and a missing key both give the shared null, so a caller
// cannot tell an absent key from an explicit null.
const json& ChangeContext::field(std::string_view key) const {
  if (!change.data.is_object()) return kNull;
  auto it = change.data.find(key);
  return it == change.data.end() ? kNull : *it;
}

// A missing key or a value of another type is read as empty and so refused as mandatory. The text
// is normalised before it is checked, and returned without trimming.
Result<std::string> required_text_field(const json& data, std::string_view key) {
  std::string raw;
  if (data.is_object())
    if (auto it = data.find(key); it != data.end() && it->is_string()) raw = it->get<std::string>();
  // CR LF and lone CR become LF, TAB a space.
  std::string text;
  text.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '\r') {
      text += '\n';
      // Skips the LF of a CR LF pair, so "a\r\nb" becomes one line break and not two.
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    } else if (c == '\t') {
      text += ' ';
    } else {
      text += c;
    }
  }
  const std::string name(key);
  // Blank as the import and the catalogue read it: nothing left once Unicode white space is trimmed (a lone
  // no-break space included).
  if (text::blank(text)) return fail(AppError::validation("Le champ " + name + " est obligatoire."));
  // The strict reader only hands over valid UTF-8, so characters are counted as code points.
  const char* p = text.data();
  const char* end = p + text.size();
  std::size_t count = 0;
  bool unsupported = false;
  while (p < end) {
    const auto d = text::decode_utf8_at(text, static_cast<std::size_t>(p - text.data()));
    const char32_t ch = d ? d->code : 0xFFFD;
    // Counts characters, not bytes: "é" takes two bytes but adds one, so accented text has the
    // same limit as plain text.
    ++count;
    // Tabs and CR are already gone, so LF is the one control character that can pass. The loop
    // runs on after a hit, because the length error is reported first.
    if ((ch < 0x20 && ch != '\n') || (ch >= 0x7F && ch <= 0x9F)) unsupported = true;
    p += d ? d->length : 1;
  }
  if (count > kFieldLimitChars)
    return fail(AppError::validation("Le champ " + name + " dépasse 4 000 caractères."));
  if (unsupported)
    return fail(AppError::validation("Le champ " + name + " contient un caractère non pris en charge."));
  return text;
}

// The lenient counterpart of required_text_field: no error and no normalising, and an empty result
// may mean absent, null, another type or really empty.
std::string json_text(const json& data, std::string_view key) {
  if (!data.is_object()) return {};
  auto it = data.find(key);
  return it != data.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// An empty string also becomes nullopt, so an emptied field and an absent one are treated alike.
std::optional<std::string> optional_text(const json& data, std::string_view key) {
  std::string text = json_text(data, key);
  if (text.empty()) return std::nullopt;
  return text;
}

// A table name cannot be bound as a parameter, so it is joined into the SQL and must be a fixed
// name from the code; the id is bound.
Result<json> row_by_id(Connection& conn, std::string_view table, std::string_view id) {
  const std::string sql = "SELECT * FROM " + std::string(table) + " WHERE id=?1";
  auto rows = TRY(query_json_rows(conn, sql, id));
  if (rows.empty()) return fail(AppError::validation(std::string(kRowMissingMessage)));
  return std::move(rows.front());
}

// Guards against overwriting a change made since the caller read the row. A missing revision
// counts as a value of its own: 3 against 3 passes, 3 against 2 fails, and so does 3 against none.
Status check_row_revision(const json& row, std::optional<std::int64_t> expected) {
  std::optional<std::int64_t> current;
  if (row.is_object())
    if (auto it = row.find("revision"); it != row.end() && it->is_number_integer())
      current = it->get<std::int64_t>();
  if (current != expected) return fail(AppError::validation(std::string(kStaleRevisionMessage)));
  return {};
}

// Checks run from the account to the request, then one transaction covers the operation and its
// history row. An early return before the commit leaves neither. The connection must have no
// transaction open, since this opens its own.
Result<json> apply_reference_change(Connection& conn, const std::filesystem::path& objects,
                                    const SessionUser& session, const Change& change, ProcessState& process) {
  if (session.role == Role::Reader) return fail(AppError::forbidden(std::string(kReadOnlyAccountMessage)));
  // Validation has its own permission and does not require the administrator role; every other
  // action needs both the edit right and that role.
  if (change.action == "validate") {
    if (!TRY(can_validate_references(conn, session, process)))
      return fail(AppError::forbidden(std::string(kValidationPermissionMessage)));
  } else {
    TRY(guards::require_right("references.edit", process));
    if (session.role != Role::Admin) return fail(AppError::forbidden(std::string(kAdminOnlyMessage)));
  }
  const ActionRow* row = find_action(change.action);
  // This action is not in kActions and leaves here, after the rights but before the official
  // read-only rule, the size cap and the transaction. Moved lower, it would be refused as unknown.
  if (change.action == "prepareOfficialUpdate") return prepare_official_update(conn, session, change);

  // Usages may name an official edition, so they are exempt here and meet the withdrawal test
  // below instead.
  if (touches_official(change) && change.action != "usage" && change.action != "ruleUsage")
    return fail(AppError::validation(std::string(kOfficialReadOnlyMessage)));
  if (change.action == "usage" || change.action == "ruleUsage") {
    if (TRY(edition_withdrawn(conn, json_text(change.data, "editionId"))))
      return fail(AppError::validation(std::string(kWithdrawnMessage)));
  }
  // Measures the data as serialised JSON in bytes, so keys, quotes and escapes count towards the
  // cap.
  if (change.data.dump().size() > kChangeDataLimit) return fail(AppError::validation(std::string(kTooLargeMessage)));

  // Taken before the transaction and released after its commit: a sweep never meets the object unnamed.
  std::optional<database::ReferenceObjectsHold> hold;
  // `hold` is declared outside the condition, and before `tx`, so that it lasts until the
  // transaction has ended.
  if (row && row->writes_objects) hold.emplace(TRY(database::hold_reference_objects(objects)));
  auto tx = TRY(conn.transaction());
  ChangeContext c{.conn = conn, .objects = objects, .session = session, .change = change, .process = process};
  // `c.id` is filled either way, so this flag is what still tells an operation whether the caller
  // named the row or a new id was made.
  c.id_given = change.id.has_value();
  c.id = change.id ? *change.id : new_id();
  // The request serves as the default "after" state for the history; an operation can replace it
  // through the context.
  c.after = change.data;
  if (!row) return fail(AppError::validation(std::string(kUnknownOperationMessage)));
  TRY(row->operation(c));
  // Must follow the operation, which receives the context by reference and can set the document id
  // and the before and after states recorded here.
  TRY(record_reference_history(conn, session, c.document_id, change.action, c.before, c.after));
  TRY(tx.commit());
  // The deletion is committed: a failed clean-up of objects is logged, never answered as a failed change
  // (a retry would only meet a missing edition). The next sweep removes what this one left.
  if (change.action == "deleteEdition") {
    if (auto swept = database::sweep_reference_objects(conn, objects); !swept)
      log::event("quentrovia_studio_lib::references",
                 json{{"event", "reference_objects_sweep_failed"}, {"message", swept.error().message()}}.dump(),
                 spdlog::level::warn);
  }
  // Returns the id held in the context, which is how the caller learns an id generated here.
  return json{{"id", c.id}};
}

// Enters the library scope and supplies what apply_reference_change needs. `scope` must outlive
// that call, because the connection is reached through it.
Result<json> change_reference(AppState& state, App& app, const Change& change) {
  auto scope = TRY(guards::enter(state, {.library = "references"}));
  const SessionUser session = scope.user();
  auto objects = TRY(reference_objects_dir(app));
  auto* conn = &scope.conn();
  return apply_reference_change(*conn, objects, session, change, state.process);
}

}  // namespace qv::commands::references
