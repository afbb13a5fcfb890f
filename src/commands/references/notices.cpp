// The library changes of notices and editions: create, update, archive, delete, and a PDF imported as a new
// edition.

#include <array>
#include <chrono>
#include <sstream>

#include "domain/text.hpp"
#include "commands/references/change.hpp"
#include "commands/references/inspect_pdf.hpp"
#include "commands/references/library.hpp"
#include "database/sealed/protected_files.hpp"
#include "database/sealed/sealed_blob.hpp"
#include "database/sealed/reference_objects.hpp"
#include "domain/encoding.hpp"
#include "domain/helpers.hpp"
#include "guards/guards.hpp"
#include "platform/pdf/acceptance.hpp"

namespace qv::commands::references {
using nlohmann::json;

namespace {

// Text keys, each holding a string of at most 4,000 bytes. A key in neither this list nor
// kIndicatorKeys gets the whole object refused. Keep the array size equal to the list: a larger
// size would leave an empty entry, and among would then accept an empty key.
constexpr std::array<std::string_view, 20> kTextKeys = {
    "abrogatoryRaw",  "applicationDate",   "applicationMode", "applicationRaw", "catalogVersion",
    "consultedAt",    "coverVersion",      "editionDate",     "nature",         "notes",
    "observations",   "operatingSafetyRaw", "provenance",     "reference",      "referenceTexts",
    "sourceReference", "sourceState",      "status",          "transferableRaw", "versionDate"};
// Three-state keys: true, false, or null for "Non renseigné". Strings such as "Oui" are refused.
constexpr std::array<std::string_view, 3> kIndicatorKeys = {"abrogatory", "operatingSafety", "transferable"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& keys, std::string_view key) {
  for (auto k : keys)
    if (k == key) return true;
  return false;
}

// An absent key and a value of another type both read as an empty string, so callers test only for
// emptiness.
std::string text_member(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A calendar date written "%Y-%m-%d": four-digit year, two-digit month and day, and a day the month has.
bool is_notice_date(std::string_view text) {
  // The length is settled first, so the fixed positions used below are in range.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  // Digits only, which lets number() subtract '0' without meeting a sign or a space.
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
    if (text[i] < '0' || text[i] > '9') return false;
  auto number = [&](std::size_t at, std::size_t len) {
    int v = 0;
    for (std::size_t i = at; i < at + len; ++i) v = v * 10 + (text[i] - '0');
    return v;
  };
  // year_month_day can hold an impossible date, and ok() is what rejects it: "2023-02-29" gives
  // 2023, 2, 29 and fails, while "2024-02-29" passes.
  const std::chrono::year_month_day date{std::chrono::year(number(0, 4)),
                                         std::chrono::month(static_cast<unsigned>(number(5, 2))),
                                         std::chrono::day(static_cast<unsigned>(number(8, 2)))};
  return date.ok();
}

// Returns the text stored in aliases_json. An empty list is accepted and gives "[]". The limit of
// 500 counts bytes, so an accented letter in UTF-8 uses two of them.
Result<std::string> aliases_json(const json& aliases) {
  if (!aliases.is_array()) return fail(invalid("Liste d’alias requise."));
  if (aliases.size() > 100) return fail(invalid("Alias invalides."));
  for (const auto& a : aliases)
    if (!a.is_string() || a.get_ref<const std::string&>().size() > 500) return fail(invalid("Alias invalides."));
  return aliases.dump();
}

// Tests existence only: the row is dropped, and the error from row_by_id goes back to the caller
// as it is.
Status ensure_row(ChangeContext& c, std::string_view table, std::string_view id) {
  TRY(row_by_id(c.conn, table, id));
  return {};
}

}  // namespace

// Checks each key on its own, then the rules that tie keys together, and returns the object
// unchanged. No key is required, so an empty object passes.
Result<json> validate_edition_metadata(const json& value) {
  if (!value.is_object()) return fail(invalid("Métadonnées invalides."));
  // nlohmann's object keeps its keys in ascending byte order.
  for (const auto& [key, v] : value.items()) {
    if (among(kTextKeys, key)) {
      // The type test comes first because get_ref throws on a value that is not a string.
      if (!v.is_string() || v.get_ref<const std::string&>().size() > 4'000)
        return fail(invalid("Valeur de métadonnée invalide."));
    } else if (among(kIndicatorKeys, key)) {
      if (!v.is_boolean() && !v.is_null()) return fail(invalid("Un indicateur doit être Oui, Non ou Non renseigné."));
    } else {
      return fail(invalid("Métadonnée inconnue."));
    }
  }
  // A missing mode and an empty one both pass. By now the value, if present, is known to be a
  // string, so text_member hides no wrong type.
  const std::string mode = text_member(value, "applicationMode");
  if (!mode.empty() && mode != "date" && mode != "other" && mode != "receipt")
    return fail(invalid("Mode d’application inconnu."));
  const std::string application = text_member(value, "applicationDate");
  // Mode "receipt" excludes a date: with applicationDate "2024-01-01" the object is refused, with
  // "" or no date it passes.
  if (mode == "receipt" && !application.empty())
    return fail(invalid("Dès réception ne comporte pas de date d’application déduite."));
  // Only these two keys must be real calendar dates when filled in. The other date-like keys, such
  // as versionDate, stay free text.
  for (const char* key : {"applicationDate", "consultedAt"}) {
    const std::string date = text_member(value, key);
    if (!date.empty() && !is_notice_date(date)) return fail(invalid("Date attendue au format AAAA-MM-JJ."));
  }
  return value;
}

// Creates the notice when the change named no id, otherwise updates it. c.id holds the row's id in
// both cases, and c.before is filled only for an update.
Status change_document(ChangeContext& c) {
  const auto& data = c.change.data;
  const std::string number = TRY(required_text_field(data, "number"));
  const std::string title = TRY(required_text_field(data, "title"));
  const std::string aliases = TRY(aliases_json(c.field("aliases")));
  const std::string user_index = json_text(data, "userIndex");
  const std::string now = now_local_rfc3339();
  if (!c.id_given) {
    // ?6 and ?7 are each used twice, so a new notice starts with the same author and time for
    // creation and update.
    TRY(c.conn.execute(
        "INSERT INTO reference_documents(id,number,title,aliases_json,user_index,created_by,created_at,updated_by,"
        "updated_at) VALUES(?1,?2,?3,?4,?5,?6,?7,?6,?7)",
        c.id, number, title, aliases, user_index, c.session.id, now));
  } else {
    c.before = TRY(row_by_id(c.conn, "reference_documents", c.id));
    // Must come before the UPDATE, which raises the revision. If two users both loaded revision 4,
    // the first save makes it 5 and the second is refused instead of overwriting the first.
    TRY(check_row_revision(c.before, c.change.revision));
    TRY(c.conn.execute(
        "UPDATE reference_documents SET number=?2,title=?3,aliases_json=?4,user_index=?5,revision=revision+1,"
        "updated_by=?6,updated_at=?7 WHERE id=?1",
        c.id, number, title, aliases, user_index, c.session.id, now));
  }
  c.document_id = c.id;
  // Read back after the write, so c.after has the stored row with its new revision and not just
  // the submitted fields.
  c.after = TRY(row_by_id(c.conn, "reference_documents", c.id));
  return {};
}

// Follows the same create-or-update path as change_document, with the metadata validated before
// any row is read or written.
Status change_edition(ChangeContext& c) {
  const auto& data = c.change.data;
  const std::string label = TRY(required_text_field(data, "label"));
  const json metadata = TRY(validate_edition_metadata(c.field("metadata")));
  const std::string metadata_json = metadata.dump();
  const std::string now = now_local_rfc3339();
  if (!c.id_given) {
    // The owning notice is asked for only at creation. An update ignores documentId, so an edition
    // cannot be moved to another notice this way.
    const std::string document = TRY(required_text_field(data, "documentId"));
    TRY(ensure_row(c, "reference_documents", document));
    TRY(c.conn.execute(
        "INSERT INTO reference_editions(id,document_id,label,metadata_json,created_by,created_at,updated_by,"
        "updated_at) VALUES(?1,?2,?3,?4,?5,?6,?5,?6)",
        c.id, document, label, metadata_json, c.session.id, now));
    c.document_id = document;
  } else {
    c.before = TRY(row_by_id(c.conn, "reference_editions", c.id));
    TRY(check_row_revision(c.before, c.change.revision));
    TRY(c.conn.execute(
        "UPDATE reference_editions SET label=?2,metadata_json=?3,revision=revision+1,updated_by=?4,updated_at=?5 "
        "WHERE id=?1",
        c.id, label, metadata_json, c.session.id, now));
    // The notice comes from the stored row, not from the request.
    c.document_id = text_member(c.before, "document_id");
  }
  c.after = TRY(row_by_id(c.conn, "reference_editions", c.id));
  return {};
}

// Works in both directions: true archives the notice and false brings it back. Either way the
// revision goes up, so a form loaded earlier becomes stale.
Status change_archive(ChangeContext& c) {
  c.before = TRY(row_by_id(c.conn, "reference_documents", c.id));
  TRY(check_row_revision(c.before, c.change.revision));
  const json& archived = c.field("archived");
  // Checked before get<bool>(), which throws on another type.
  if (!archived.is_boolean()) return fail(invalid("État d’archivage invalide."));
  TRY(c.conn.execute(
      "UPDATE reference_documents SET archived=?2,revision=revision+1,updated_by=?3,updated_at=?4 WHERE id=?1", c.id,
      static_cast<std::int64_t>(archived.get<bool>() ? 1 : 0), c.session.id, now_local_rfc3339()));
  c.document_id = c.id;
  return {};
}

// The row stays: the history's "deleteDocument" is what every read of the library leaves out.
Status change_delete_document(ChangeContext& c) {
  // Nothing is written to the notice here, but a stale revision is still refused, so nobody
  // deletes a notice that changed since they loaded it.
  c.before = TRY(row_by_id(c.conn, "reference_documents", c.id));
  TRY(check_row_revision(c.before, c.change.revision));
  c.document_id = c.id;
  // Keeps the number beside the deletion mark, or null when the row has none.
  c.after = json{{"deleted", true}, {"number", c.before.contains("number") ? c.before["number"] : json()}};
  return {};
}

// Unlike a notice, an edition's row is really removed, so this asks for a typed confirmation and
// refuses while anything still refers to the edition.
Status change_delete_edition(ChangeContext& c) {
  const json& confirmation = c.field("confirmation");
  // The comparison is exact: "supprimer" or a trailing space is refused.
  if (!confirmation.is_string() || confirmation.get_ref<const std::string&>() != "SUPPRIMER")
    return fail(invalid("Confirmation de suppression requise."));
  c.before = TRY(row_by_id(c.conn, "reference_editions", c.id));
  TRY(check_row_revision(c.before, c.change.revision));
  c.document_id = text_member(c.before, "document_id");
  // Gives 1 as soon as one table refers to the edition. The last part covers relations that name a
  // notice without an edition: they count against every edition of that notice, at either end. If
  // a relation links notice A as a whole to B, no edition of A can be deleted.
  const auto used = TRY(c.conn.query_row<std::int64_t>(
      "SELECT EXISTS(SELECT 1 FROM reference_usages WHERE edition_id=?1 UNION ALL SELECT 1 FROM "
      "reference_published_usages WHERE edition_id=?1 UNION ALL SELECT 1 FROM reference_relations WHERE "
      "edition_id=?1 OR target_edition_id=?1 UNION ALL SELECT 1 FROM reference_validations WHERE edition_id=?1 "
      "UNION ALL SELECT 1 FROM reference_version_usages WHERE edition_id=?1 UNION ALL SELECT 1 FROM "
      "reference_rule_usages WHERE edition_id=?1 UNION ALL SELECT 1 FROM reference_relations WHERE "
      "(source_id=(SELECT document_id FROM reference_editions WHERE id=?1) AND edition_id IS NULL) OR "
      "(target_id=(SELECT document_id FROM reference_editions WHERE id=?1) AND target_edition_id IS NULL))",
      c.id));
  if (used) return fail(invalid("Édition utilisée, liée ou validée : suppression refusée. Archivez la notice."));
  // Must run before the DELETE, since the join finds the files through the edition's links.
  auto files = TRY(query_json_rows(
      c.conn, "SELECT f.* FROM reference_files f JOIN reference_edition_files x ON x.file_id=f.id WHERE x.edition_id=?1",
      c.id));
  TRY(c.conn.execute("DELETE FROM reference_editions WHERE id=?1", c.id));
  // Every file row that no edition links any more goes, this edition's and any left without one before; the
  // objects they named are swept after the commit.
  TRY(c.conn.execute("DELETE FROM reference_files WHERE id NOT IN(SELECT file_id FROM reference_edition_files)"));
  // Adds the list of files to the edition's previous state, because the rows themselves may just
  // have been deleted.
  c.before["files"] = json(std::move(files));
  return {};
}

// Adds a PDF as a new edition, creating the notice too when no id was given. All checks on the
// request, the file and duplicates come before the first INSERT.
Status change_import_pdf(ChangeContext& c) {
  const auto& data = c.change.data;
  const std::string number = TRY(required_text_field(data, "number"));
  const std::string title = TRY(required_text_field(data, "title"));
  std::string label = json_text(data, "label");
  if (text::blank(label)) label = "Non renseignée";

  const auto source = optional_text(data, "sourceId");
  // editionId counts only together with sourceId; without a source it is ignored.
  const auto source_edition = source ? optional_text(data, "editionId") : std::nullopt;
  if (source) {
    TRY(ensure_row(c, "reference_documents", *source));
    if (source_edition) {
      auto edition = row_by_id(c.conn, "reference_editions", *source_edition);
      // A Validation error falls through to the message below, while other errors, such as a
      // database failure, are returned unchanged.
      if (!edition && edition.error().kind() != ErrorKind::Validation) return fail(edition.error());
      // An edition that exists but belongs to another notice is refused with the same message, so
      // the relation written later cannot pair a notice with a foreign edition.
      if (!edition || text_member(*edition, "document_id") != *source)
        return fail(invalid("Version du document associé invalide."));
    }
  }
  // Looks for another notice with this number. The target notice itself is excluded by id<>?2, so
  // adding a PDF to it is allowed, and a notice with a "deleteDocument" history row no longer
  // reserves its number.
  if (TRY(c.conn.query_row<std::int64_t>(
          "SELECT EXISTS(SELECT 1 FROM reference_documents WHERE number=?1 AND id<>?2 AND NOT EXISTS(SELECT 1 FROM "
          "reference_history h WHERE h.document_id=reference_documents.id AND h.operation='deleteDocument'))",
          number, c.id)))
    return fail(invalid("Cette référence existe déjà. Ouvrez sa fiche, puis ajoutez le PDF dans Documents et liens."));

  const std::string path = TRY(required_text_field(data, "path"));
  // The file is read once. The acceptance check, the digest and the stored object all use these
  // bytes, so a change on disk meanwhile cannot make them disagree.
  auto bytes = TRY(read_picked_file(std::filesystem::path(path), kPickedPdfLimit));
  auto pages = platform::pdf::check_pdf_acceptable(bytes);
  if (!pages) return fail(AppError::validation(std::string(pages.error())));
  const std::string digest = sha256_hex(bytes);
  const std::string name = std::filesystem::path(path).filename().string();
  if (name.empty() || !text::is_valid_utf8_text(name))
    return fail(invalid("Nom de PDF invalide."));
  // A name may stand for one content only. The same name with the same digest passes and leads to
  // reuse just below.
  if (TRY(c.conn.query_row<std::int64_t>(
          "SELECT EXISTS(SELECT 1 FROM reference_files WHERE original_name=?1 AND sha256<>?2)", name, digest)))
    return fail(invalid("Un PDF différent porte déjà ce nom. Renommez le nouveau fichier avant de l’importer."));
  // A PDF already known by its digest keeps its file id, so several editions can share one file
  // row.
  auto same = TRY(c.conn.query_optional<std::string>("SELECT id FROM reference_files WHERE sha256=?1 LIMIT 1", digest));
  const std::string file_id = same ? *same : new_id();
  const std::string edition_id = new_id();
  const std::string now = now_local_rfc3339();

  if (!c.id_given) {
    TRY(c.conn.execute(
        "INSERT INTO reference_documents(id,number,title,created_by,created_at,updated_by,updated_at) "
        "VALUES(?1,?2,?3,?4,?5,?4,?5)",
        c.id, number, title, c.session.id, now));
  } else {
    // For an existing notice the submitted number and title are not written to it; they go only to
    // a new file row and the summary in c.after.
    TRY(ensure_row(c, "reference_documents", c.id));
  }
  TRY(c.conn.execute(
      "INSERT INTO reference_editions(id,document_id,label,metadata_json,created_by,created_at,updated_by,updated_at) "
      "VALUES(?1,?2,?3,?4,?5,?6,?5,?6)",
      edition_id, c.id, label, json{{"provenance", "Import administrateur"}}.dump(), c.session.id, now));
  // With a reused file_id the row already exists, and OR IGNORE leaves its first name, title and
  // author as they were.
  TRY(c.conn.execute(
      "INSERT OR IGNORE INTO reference_files(id,number,title,version,version_date,kind,category,pages,sha256,"
      "original_name,notes,created_by,created_at) VALUES(?1,?2,?3,?4,'','document','',?5,?6,?7,'',?8,?9)",
      file_id, number, title, label, static_cast<std::int64_t>(*pages), digest, name, c.session.id, now));
  TRY(c.conn.execute("INSERT INTO reference_edition_files VALUES(?1,?2)", edition_id, file_id));
  // Outside central mode the import counts as approval. In central mode no validation row is
  // written, and c.after reports approvedByAdmin as false.
  const bool approved = !guards::central_mode(c.process);
  if (approved) {
    // Read from the table because an existing notice can be at any revision. The literal 1 in the
    // INSERT is the new edition's revision.
    auto revision =
        TRY(c.conn.query_row<std::int64_t>("SELECT revision FROM reference_documents WHERE id=?1", c.id));
    TRY(c.conn.execute(
        "INSERT INTO reference_validations VALUES(?1,?2,1,?3,'approved','Import administrateur',?4,?5)", new_id(),
        edition_id, revision, c.session.id, now));
  }
  // The relation runs from the source notice to the imported one. With no source_edition it
  // concerns the source notice as a whole, which change_delete_edition takes as a use of each of
  // its editions.
  if (source) {
    TRY(c.conn.execute(
        "INSERT INTO reference_relations VALUES(?1,?2,?3,?4,?5,'associated','Import administrateur',"
        "'Document associé','',?6,?7)",
        new_id(), *source, c.id, source_edition, edition_id, c.session.id, now));
  }
  // Stored after the rows, so an INSERT that fails leaves no new object behind.
  TRY(database::store_reference_object(c.objects, digest, bytes));
  c.document_id = c.id;
  c.after = json{{"approvedByAdmin", approved}, {"edition", edition_id}, {"file", file_id},
                 {"number", number},        {"sha256", digest},      {"title", title}};
  return {};
}

}  // namespace qv::commands::references

namespace qv::commands::references {

// An official notice is never edited in place: the administrator gets the local notice that stands for it,
// or a new local draft copied from it.
Result<json> prepare_official_update(database::Connection& conn, const SessionUser& session, const Change& change) {
  if (!change.id) return fail(invalid("Document source requis"));
  const std::string& id = *change.id;
  // "official-" is 9 characters long, which is also where substr starts.
  if (id.size() < 9 || !id.starts_with("official-")) return fail(invalid("Document officiel requis"));
  const std::string rest = id.substr(9);
  const std::string draft = "draft-" + rest;
  // "official-document-42" gives the draft id "draft-document-42" and the key "42"; "official-42"
  // gives "draft-42" and the same key.
  const std::string key = rest.starts_with("document-") ? rest.substr(9) : rest;

  auto tx = TRY(conn.transaction());
  const json official = TRY(row_by_id(conn, "reference_documents", id));
  TRY(check_row_revision(official, change.revision));
  // The column holds an integer, 0 or 1, hence the comparison with 1 and not with true.
  if (official.contains("archived") && official["archived"] == 1) return fail(invalid("Document archivé"));
  // Looks for a notice with an author under either id, skipping deleted ones. If both exist, the
  // ordering puts the draft first.
  auto local = TRY(conn.query_optional<std::string>(
      "SELECT id FROM reference_documents WHERE created_by IS NOT NULL AND (id=?1 OR id=?2) AND NOT EXISTS(SELECT 1 "
      "FROM reference_history h WHERE h.document_id=reference_documents.id AND h.operation='deleteDocument') ORDER BY "
      "id=?1 DESC LIMIT 1",
      draft, key));
  // Returns without a commit, as nothing has been written yet.
  if (local) return json{{"id", *local}};
  const std::string now = now_local_rfc3339();
  // The copy takes the official notice's revision too: a notice at revision 7 gives a draft at 7.
  // Its author and times are those of the current session.
  TRY(conn.execute(
      "INSERT INTO reference_documents(id,number,title,aliases_json,user_index,revision,created_by,created_at,"
      "updated_by,updated_at) SELECT ?1,number,title,aliases_json,user_index,revision,?2,?3,?2,?3 FROM "
      "reference_documents WHERE id=?4 ON CONFLICT(id) DO NOTHING",
      draft, session.id, now, id));
  // The draft appears in the same categories as its source. Editions and files are not copied.
  TRY(conn.execute("INSERT OR IGNORE INTO reference_classification SELECT ?1,category_id FROM "
                   "reference_classification WHERE document_id=?2",
                   draft, id));
  // Recorded in the same transaction, so a draft is not kept without its history row.
  TRY(record_reference_history(conn, session, draft, "prepareOfficialUpdate", official,
                               json{{"draft", draft}, {"source", id}}));
  TRY(tx.commit());
  return json{{"id", draft}};
}

}  // namespace qv::commands::references
