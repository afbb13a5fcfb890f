// The library changes of the category tree, the classification of notices, the relations between notices,
// and the business validation of editions.

#include "commands/references/change.hpp"
#include "commands/references/library.hpp"
#include "domain/helpers.hpp"
#include "domain/text.hpp"
#include "guards/guards.hpp"

namespace qv::commands::references {
using nlohmann::json;

namespace {

// A missing key, a JSON null and a value of another type all give an empty string, so callers can
// compare the result without testing for presence first.
std::string relation_text(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool one_of(std::string_view value, std::initializer_list<std::string_view> words) {
  for (auto w : words)
    if (w == value) return true;
  return false;
}

// The edition `key` names, when it names one, must belong to `document`.
Status check_scope(ChangeContext& c, std::string_view key, const std::string& document, std::string_view message) {
  const auto edition = optional_text(c.change.data, key);
  // The edition is optional: without the key, the check passes and nothing is read from the
  // database.
  if (!edition) return {};
  auto row = row_by_id(c.conn, "reference_editions", *edition);
  // A Validation error from the lookup falls through to the next test and gets the caller's
  // message. Errors of other kinds are returned as they are, so that a failing database is not
  // reported to the user as a wrong edition.
  if (!row && row.error().kind() != ErrorKind::Validation) return fail(row.error());
  if (!row || relation_text(*row, "document_id") != document) return fail(invalid(message));
  return {};
}

}  // namespace

// Creates the category when the change came without an id, updates it otherwise. The kind and the
// parent are checked before either path, so both refuse the same input.
Status change_category(ChangeContext& c) {
  const auto& data = c.change.data;
  const std::string name = TRY(required_text_field(data, "name"));
  const std::string kind = TRY(required_text_field(data, "kind"));
  if (!one_of(kind, {"domain", "family", "subfamily", "tag"})) return fail(invalid("Type de classement invalide."));
  const auto parent = optional_text(data, "parentId");
  if (parent) {
    // The equality test settles a category named as its own parent. The query then climbs from the
    // proposed parent through its ancestors and looks for this category among them. With A the
    // parent of B, moving A under B climbs from B to A, finds A and is refused. UNION drops rows
    // already seen, so the climb ends even if the stored rows already form a loop.
    const bool cycle = *parent == c.id || TRY(c.conn.query_row<std::int64_t>(
        "WITH RECURSIVE a(id,parent_id) AS (SELECT id,parent_id FROM reference_categories WHERE id=?1 UNION SELECT "
        "c.id,c.parent_id FROM reference_categories c JOIN a ON c.id=a.parent_id) SELECT EXISTS(SELECT 1 FROM a "
        "WHERE id=?2)",
        *parent, c.id));
    if (cycle) return fail(invalid("Le classement ne peut pas former de cycle."));
  }
  if (!c.id_given) {
    TRY(c.conn.execute("INSERT INTO reference_categories(id,parent_id,name,kind) VALUES(?1,?2,?3,?4)", c.id, parent,
                       name, kind));
  } else {
    // The old row is read before the update, both to compare its revision and to leave the
    // previous state in c.before. The update then raises the revision by one, so a change prepared
    // on the old number no longer matches.
    c.before = TRY(row_by_id(c.conn, "reference_categories", c.id));
    TRY(check_row_revision(c.before, c.change.revision));
    TRY(c.conn.execute("UPDATE reference_categories SET name=?2,kind=?3,parent_id=?4,revision=revision+1 WHERE id=?1",
                       c.id, name, kind, parent));
  }
  return {};
}

Status change_delete_category(ChangeContext& c) {
  // The row has to be read while it still exists: it supplies the revision to compare and the
  // state kept in c.before.
  c.before = TRY(row_by_id(c.conn, "reference_categories", c.id));
  TRY(check_row_revision(c.before, c.change.revision));
  TRY(c.conn.execute("DELETE FROM reference_categories WHERE id=?1", c.id));
  return {};
}

// Replaces the whole set of categories of a notice by the list given; it does not add to it. An
// empty array is valid and leaves the notice without any category.
Status change_classify(ChangeContext& c) {
  c.before = TRY(row_by_id(c.conn, "reference_documents", c.id));
  TRY(check_row_revision(c.before, c.change.revision));
  // The categories live in their own table, so they are added to the notice's row by hand. This
  // must stay ahead of the DELETE below, or c.before would show an empty list.
  c.before["categories"] = json(TRY(query_json_rows(
      c.conn, "SELECT category_id FROM reference_classification WHERE document_id=?1", c.id)));
  const json& categories = c.field("categories");
  if (!categories.is_array()) return fail(invalid("Classements invalides."));
  TRY(c.conn.execute("DELETE FROM reference_classification WHERE document_id=?1", c.id));
  for (const auto& category : categories) {
    if (!category.is_string()) return fail(invalid("Catégorie invalide."));
    TRY(c.conn.execute("INSERT INTO reference_classification VALUES(?1,?2)", c.id, category.get<std::string>()));
  }
  // The notice's own columns have not changed, but its revision is raised all the same. A
  // validation prepared on the former classification then carries an outdated documentRevision,
  // and change_validate refuses it.
  TRY(c.conn.execute("UPDATE reference_documents SET revision=revision+1,updated_by=?2,updated_at=?3 WHERE id=?1",
                     c.id, c.session.id, now_local_rfc3339()));
  c.document_id = c.id;
  return {};
}

// Adds a relation and has no update path: c.id becomes the id of the new row, and no revision is
// compared.
Status change_relation(ChangeContext& c) {
  const auto& data = c.change.data;
  const std::string source = TRY(required_text_field(data, "sourceId"));
  const std::string target = TRY(required_text_field(data, "targetId"));
  const std::string kind = TRY(required_text_field(data, "kind"));
  if (source == target) return fail(invalid("Un document ne peut pas être associé à lui-même."));
  if (!one_of(kind, {"associated", "completes", "amends", "replaces", "repeals"}))
    return fail(invalid("Relation inconnue."));
  const std::string provenance = TRY(required_text_field(data, "provenance"));
  const std::string qualification = TRY(required_text_field(data, "qualification"));
  constexpr std::string_view kScopeMessage = "La portée ne correspond pas au document.";
  // Each edition is checked against its own end of the relation: editionId must belong to the
  // source, targetEditionId to the target.
  TRY(check_scope(c, "editionId", source, kScopeMessage));
  TRY(check_scope(c, "targetEditionId", target, kScopeMessage));
  // The walk starts at the target and follows the stored links of these two kinds, taken together;
  // reaching the source means that the new link would close a loop. If A replaces B and B repeals
  // C, then "C replaces A" is refused, since A leads to B and B to C. The other kinds are not
  // walked and may point both ways.
  if (kind == "replaces" || kind == "repeals") {
    if (TRY(c.conn.query_row<std::int64_t>(
            "WITH RECURSIVE reach(id) AS (SELECT ?1 UNION SELECT r.target_id FROM reference_relations r JOIN reach a "
            "ON r.source_id=a.id WHERE r.kind IN('replaces','repeals')) SELECT EXISTS(SELECT 1 FROM reach WHERE id=?2)",
            target, source)))
      return fail(invalid("Cycle de remplacement ou d’abrogation refusé."));
  }
  // No columns are named, so the eleven values must follow the column order of the table.
  TRY(c.conn.execute("INSERT INTO reference_relations VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11)", c.id, source, target,
                     optional_text(data, "editionId"), optional_text(data, "targetEditionId"), kind, provenance,
                     qualification, json_text(data, "paragraph"), c.session.id, now_local_rfc3339()));
  c.document_id = source;
  return {};
}

Status change_unlink(ChangeContext& c) {
  // The row is read before it is deleted because its source_id is needed afterwards: the change is
  // attributed to the source notice.
  c.before = TRY(row_by_id(c.conn, "reference_relations", c.id));
  TRY(c.conn.execute("DELETE FROM reference_relations WHERE id=?1", c.id));
  c.document_id = relation_text(c.before, "source_id");
  return {};
}

// Creates a notice under c.id, an edition of it if a label is given, and an "associated" relation
// from the source notice to it.
Status change_declare_associated(ChangeContext& c) {
  const auto& data = c.change.data;
  const std::string source = TRY(required_text_field(data, "sourceId"));
  // The row itself is not used; the call is there to fail when the source notice cannot be read,
  // before anything is inserted.
  TRY(row_by_id(c.conn, "reference_documents", source));
  TRY(check_scope(c, "editionId", source, "Portée d’édition invalide."));
  const auto edition = optional_text(data, "editionId");
  const std::string number = TRY(required_text_field(data, "number"));
  const std::string title = TRY(required_text_field(data, "title"));
  const std::string provenance = TRY(required_text_field(data, "provenance"));
  // Taken once, so that the notice, its edition and the relation carry the same creation time.
  const std::string now = now_local_rfc3339();
  TRY(c.conn.execute(
      "INSERT INTO reference_documents(id,number,title,created_by,created_at,updated_by,updated_at) "
      "VALUES(?1,?2,?3,?4,?5,?4,?5)",
      c.id, number, title, c.session.id, now));
  const std::string label = json_text(data, "label");
  // Blank as a required text is: a lone no-break space makes no edition either.
  if (!text::blank(label)) {
    TRY(c.conn.execute(
        "INSERT INTO reference_editions(id,document_id,label,metadata_json,created_by,created_at,updated_by,"
        "updated_at) VALUES(?1,?2,?3,?4,?5,?6,?5,?6)",
        new_id(), c.id, label, json{{"provenance", provenance}}.dump(), c.session.id, now));
  }
  // The NULL is the target edition: the relation points to the new notice as a whole, even when an
  // edition was just created for it.
  TRY(c.conn.execute(
      "INSERT INTO reference_relations VALUES(?1,?2,?3,?4,NULL,'associated',?5,'À qualifier','',?6,?7)", new_id(),
      source, c.id, edition, provenance, c.session.id, now));
  // The new notice gets its own history entry here, because c.document_id is then set to the
  // source.
  TRY(record_reference_history(c.conn, c.session, c.id, "document_declared", nullptr, data));
  c.document_id = source;
  return {};
}

// Records a decision on an edition, here named by c.id. Both the edition's revision and that of
// its notice must be the ones the user saw.
Status change_validate(ChangeContext& c) {
  c.before = TRY(row_by_id(c.conn, "reference_editions", c.id));
  TRY(check_row_revision(c.before, c.change.revision));
  const std::string document_id = relation_text(c.before, "document_id");
  c.document_id = document_id;
  const json document = TRY(row_by_id(c.conn, "reference_documents", document_id));
  const json& document_revision = c.field("documentRevision");
  const json& current = document["revision"];
  // The number sent must be a JSON integer equal to the stored one: 3 matches 3, but 3.0 and "3"
  // do not. The unsigned test covers values beyond the signed range, which the conversion would
  // wrap: 18446744073709551615 would read as -1.
  const bool same = document_revision.is_number_integer() && current.is_number_integer() &&
                    document_revision.get<std::int64_t>() == current.get<std::int64_t>() &&
                    !(document_revision.is_number_unsigned() &&
                      document_revision.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX));
  if (!same) return fail(invalid("La notice a changé avant validation."));
  const std::string decision = TRY(required_text_field(c.change.data, "decision"));
  const std::string scope = TRY(required_text_field(c.change.data, "scope"));
  if (!one_of(decision, {"pending_review", "approved", "rejected"})) return fail(invalid("Décision invalide."));
  // A decision adds a row and leaves the edition untouched. Both revisions are stored with it,
  // which ties the decision to the exact state that was judged.
  TRY(c.conn.execute("INSERT INTO reference_validations VALUES(?1,?2,?3,?4,?5,?6,?7,?8)", new_id(), c.id,
                     *c.change.revision, current.get<std::int64_t>(), decision, scope, c.session.id,
                     now_local_rfc3339()));
  return {};
}

Status change_grant_validation(ChangeContext& c) {
  // In central mode the local table is not written at all, so this test comes before any field is
  // read.
  if (guards::central_mode(c.process))
    return fail(AppError::forbidden("Attribuez les habilitations depuis la gestion centrale des administrateurs."));
  const std::string user = TRY(required_text_field(c.change.data, "userId"));
  const json& enabled = c.field("enabled");
  // Only the JSON value true grants the right. False, a number or the string "true" leads to the
  // DELETE, so an ill-typed value withdraws the right instead of giving it.
  if (enabled.is_boolean() && enabled.get<bool>())
    TRY(c.conn.execute("INSERT OR REPLACE INTO reference_validation_permissions VALUES(?1,?2,?3)", user, c.session.id,
                       now_local_rfc3339()));
  else
    TRY(c.conn.execute("DELETE FROM reference_validation_permissions WHERE user_id=?1", user));
  return {};
}

}  // namespace qv::commands::references
