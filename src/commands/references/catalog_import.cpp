// The local catalogue import: the file and every PDF checked first, conflicts refused, then the objects and
// rows written in one transaction; a failure leaves no row and no object of its own behind.

#include "domain/text.hpp"
#include "commands/references/catalog_import.hpp"

#include <chrono>
#include <exception>
#include <unordered_map>
#include <set>
#include <tuple>

#include "commands/references/change.hpp"
#include "commands/references/inspect_pdf.hpp"
#include "commands/references/library.hpp"
#include "database/sealed/protected_files.hpp"
#include "database/sealed/sealed_blob.hpp"
#include "database/sealed/reference_objects.hpp"
#include "database/sql/audit.hpp"
#include "domain/encoding.hpp"
#include "domain/helpers.hpp"
#include "domain/text.hpp"
#include "guards/guards.hpp"
#include "guards/project_access.hpp"
#include "guards/scope.hpp"
#include "platform/pdf/acceptance.hpp"

namespace qv::commands::references {
namespace fs = std::filesystem;
using database::Connection;
using nlohmann::json;

namespace {

// Shared answer for a file that exists but cannot be resolved. A missing file goes to
// picked_file_missing instead, so both callers look at the error code before choosing this one.
AppError local_file() {
  return AppError::storage("Impossible de lire ou conserver le fichier local. Vérifiez son accès.");
}

// Not blank once Unicode white space is trimmed, at most 500 bytes, no control character.
bool passes_text_rule(const std::string& text) {
  // The size is in bytes, so accented letters count double. The UTF-8 check must come first: the
  // loop below dereferences each decoded character without testing it.
  if (text.size() > 500 || !text::is_valid_utf8_text(text)) return false;
  bool blank = true;
  for (std::size_t at = 0; at < text.size();) {
    const auto d = text::decode_utf8_at(text, at);
    const char32_t ch = d->code;
    // Refuses both control ranges, 0x00 to 0x1F and 0x7F to 0x9F, so a tab or line break anywhere
    // fails the text, even beside visible characters.
    if (ch < 0x20 || (ch >= 0x7F && ch <= 0x9F)) return false;
    if (!text::is_space_character(ch)) blank = false;
    at += d->length;
  }
  return !blank;
}

// Accepts exactly YYYY-MM-DD with ASCII digits, then lets the calendar decide: "2024-02-29" gives
// 2024, 2, 29 and passes, "2023-02-29" has the right shape but fails ok(). With at most four
// digits per part, the sums cannot overflow.
bool is_calendar_date(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  int v[3] = {0, 0, 0};
  const std::size_t starts[3] = {0, 5, 8}, lengths[3] = {4, 2, 2};
  for (int k = 0; k < 3; ++k)
    for (std::size_t i = starts[k]; i < starts[k] + lengths[k]; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      v[k] = v[k] * 10 + (text[i] - '0');
    }
  return std::chrono::year_month_day{std::chrono::year(v[0]), std::chrono::month(static_cast<unsigned>(v[1])),
                                     std::chrono::day(static_cast<unsigned>(v[2]))}
      .ok();
}

// Upper case is refused because the digest is later compared as plain text with sha256_hex, in the
// maps of the batch and in SQL; a second spelling would make one content look like two.
bool is_lower_hex_digest(std::string_view digest) {
  if (digest.size() != 64) return false;
  for (char c : digest)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Relative, "/"-separated, no "..", a first part that is neither empty nor ".", ending in ".pdf".
bool passes_path_rules(std::string_view path) {
  // Backslash and colon are refused outright, since on Windows they would act as a separator or a
  // drive prefix that the split on "/" below does not see.
  if (path.find('\\') != std::string_view::npos || path.find(':') != std::string_view::npos) return false;
  std::size_t start = 0;
  bool first = true;
  while (true) {
    const std::size_t slash = path.find('/', start);
    const std::string_view part = path.substr(start, slash == std::string_view::npos ? path.npos : slash - start);
    if (part == "..") return false;
    // An empty first part means a leading slash, hence an absolute path, which would replace the
    // folder when joined to it. Later parts may be empty or ".": "sub/./a.pdf" passes, "./a.pdf"
    // does not.
    if (first && (part.empty() || part == ".")) return false;
    first = false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // Without this length test, size() - 4 would wrap around for a shorter path and substr would
  // throw.
  if (path.size() < 4) return false;
  std::string tail(path.substr(path.size() - 4));
  // Lowering the suffix lets ".PDF" through as well. The cast to unsigned char is required, as
  // tolower is undefined for negative values.
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".pdf";
}

// Component-wise: `inner` is `folder` or lies under it.
bool lies_inside(const fs::path& folder, const fs::path& inner) {
  // Comparing parts rather than characters keeps "/data/catalog2" out of "/data/catalog". Both
  // paths must already be canonical, because a ".." or a link would be compared by its spelling
  // and not by its target.
  auto f = folder.begin();
  auto i = inner.begin();
  for (; f != folder.end(); ++f, ++i)
    if (i == inner.end() || *f != *i) return false;
  return true;
}

std::string last_part(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// An entry that passed the first pass, with the very bytes that were checked. `entry` points into
// the catalogue's vector, so the catalogue must outlive this list and stay unmodified. `name`
// stays empty until the second pass fills it.
struct Accepted {
  const CatalogEntry* entry;
  std::vector<std::uint8_t> bytes;
  std::string name;
};

// A text of the catalogue as a message may quote it: on one line, trimmed, at most `max` bytes, cut between
// characters.
std::string quoted_text(std::string_view text, std::size_t max) {
  std::string out;
  text = qv::text::trim_white_space(text);
  // The entry being quoted may be the one refused for bad text, so invalid UTF-8 gives an empty
  // string here, which of_entry then leaves out of the message.
  if (!text::is_valid_utf8(text)) return out;
  for (std::size_t at = 0; at < text.size();) {
    const auto d = text::decode_utf8_at(text, at);
    // The test comes before the append and uses the whole length of the character: with 79 bytes
    // written and a limit of 80, a two-byte "é" is not split but replaced by the ellipsis.
    if (out.size() + d->length > max) {
      out += "…";
      break;
    }
    if (d->code < 0x20 || (d->code >= 0x7F && d->code <= 0x9F)) out += ' ';
    else out.append(text.substr(at, d->length));
    at += d->length;
  }
  return out;
}

// A refusal of one entry names it, so that the catalogue can be corrected: its place in the file, its number and
// version, and its path.
AppError of_entry(AppError error, std::size_t index, const CatalogEntry& e) {
  // Keeps the kind of the error and only extends its message. Index 0 with number "N-12", version
  // "2" and path "a.pdf" adds " Entrée 1 du catalogue : N-12 2 (a.pdf)."; a version without a
  // number is not shown.
  std::string named = " Entrée " + std::to_string(index + 1) + " du catalogue";
  const std::string number = quoted_text(e.number, 80), version = quoted_text(e.version, 40), path = quoted_text(e.path, 160);
  if (!number.empty()) named += " : " + number + (version.empty() ? "" : " " + version);
  if (!path.empty()) named += " (" + path + ")";
  return AppError(error.kind(), error.message() + named + ".");
}

// Works in two passes and writes nothing. The first checks each entry alone and reads its PDF, the
// second compares names and contents across the batch and with the database. The first refusal
// ends the import. `folder` must be canonical for the link check to hold.
Result<std::vector<Accepted>> check_catalog(Connection& conn, const Catalog& catalog, const fs::path& folder) {
  std::vector<Accepted> accepted;
  // Number, version, kind and digest together identify an entry, the same four columns
  // write_catalog uses to recognise a row already in the library. Two different PDFs may therefore
  // share a number and version.
  std::set<std::tuple<std::string, std::string, std::string, std::string>> identities;
  std::uint64_t total = 0;
  auto check_entry = [&](const CatalogEntry& e) -> Status {
    // These six fields are mandatory. The path is among them, so it is known to be valid UTF-8
    // without control characters before its own rules run.
    for (const std::string* text : {&e.number, &e.title, &e.version, &e.version_date, &e.category, &e.path})
      if (!passes_text_rule(*text)) return fail(invalid("Métadonnées manquantes ou invalides."));
    if (e.notes.size() > 4'000 || (e.kind != "rectificatif" && e.kind != "document") || e.pages < 1 ||
        e.pages > 10'000 || !is_lower_hex_digest(e.sha256))
      return fail(invalid("Version, type ou empreinte du document invalide."));
    if (!is_calendar_date(e.version_date)) return fail(invalid("La date de version doit être au format AAAA-MM-JJ."));
    if (!passes_path_rules(e.path))
      return fail(invalid("Chaque PDF doit être situé dans le dossier du catalogue ou un sous-dossier."));
    if (!identities.emplace(e.number, e.version, e.kind, e.sha256).second)
      return fail(invalid("Le catalogue contient une entrée en double."));
    std::error_code ec;
    // Resolves links, so the containment test below judges the file really reached: a link inside
    // the folder that points elsewhere passes passes_path_rules but is refused by lies_inside.
    const fs::path pdf = fs::canonical(folder / e.path, ec);
    if (ec) return fail(ec == std::errc::no_such_file_or_directory ? picked_file_missing((folder / e.path).lexically_normal()) : local_file());
    if (!lies_inside(folder, pdf)) return fail(invalid("Un lien de fichier sort du dossier autorisé."));
    // Reads the resolved path, not the one in the catalogue, so the file opened is the one just
    // tested. The bytes stay in memory until the write, which needs no second read.
    auto bytes = TRY(read_picked_file(pdf, kPickedPdfLimit));
    // The total covers the whole batch and is tested after each read, so reading stops at the
    // entry that crosses the limit. Exactly 262,144,000 bytes still pass.
    total += bytes.size();
    if (total > kCatalogBatchLimit) return fail(invalid("Le lot dépasse 250 Mo. Scindez le catalogue."));
    static constexpr std::string_view kHeader = "%PDF-";
    // The size test guards std::equal, which reads five bytes. The cheap header comparison comes
    // before the hash, and the digest must match before the PDF is examined further.
    if (bytes.size() < 5 || !std::equal(kHeader.begin(), kHeader.end(), bytes.begin()) || sha256_hex(bytes) != e.sha256)
      return fail(invalid("Le PDF ne correspond pas à l’empreinte du catalogue. Aucun document n’a été importé."));
    auto pages = platform::pdf::check_pdf_acceptable(bytes);
    if (!pages) return fail(AppError::validation(std::string(pages.error())));
    // The page count stored later is the catalogue's, so it has to agree with the one found in the
    // PDF itself.
    if (*pages != e.pages) return fail(invalid("Le nombre de pages diffère du catalogue."));
    accepted.push_back({&e, std::move(bytes), {}});
    return {};
  };
  for (std::size_t i = 0; i < catalog.documents.size(); ++i)
    if (auto checked = check_entry(catalog.documents[i]); !checked)
      return fail(of_entry(checked.error(), i, catalog.documents[i]));

  // Two maps, one for each direction, keep file name and content one to one within the batch. The
  // same PDF may still appear under several document numbers, provided its file name is the same.
  std::unordered_map<std::string, std::string> digest_of_name, name_of_digest;
  auto check_names = [&](Accepted& a) -> Status {
    a.name = last_part(a.entry->path);
    if (a.name.empty() || !text::is_valid_utf8_text(a.name))
      return fail(invalid(kBadFileNameMessage));
    const std::string& digest = a.entry->sha256;
    // emplace leaves an existing pair untouched, so `it` shows the first digest seen for this
    // name. "a.pdf" listed twice with one digest passes; with a second digest it is refused.
    if (auto [it, fresh] = digest_of_name.emplace(a.name, digest); !fresh && it->second != digest)
      return fail(invalid("Même nom et contenus différents dans le lot : import refusé."));
    if (auto [it, fresh] = name_of_digest.emplace(digest, a.name); !fresh && it->second != a.name)
      return fail(invalid("Même contenu sous plusieurs noms dans le lot : réutilisez explicitement le PDF existant."));
    // The same two rules again, now against files already in the library. An identical name with
    // an identical digest passes both queries and is left for write_catalog to count as existing
    // or add under another identity.
    if (TRY(conn.query_row<std::int64_t>(
            "SELECT EXISTS(SELECT 1 FROM reference_files WHERE original_name=?1 AND sha256<>?2)", a.name, digest)))
      return fail(invalid("Même nom, contenu différent : import refusé sans écrasement."));
    if (TRY(conn.query_row<std::int64_t>(
            "SELECT EXISTS(SELECT 1 FROM reference_files WHERE sha256=?1 AND original_name<>?2)", digest, a.name)))
      return fail(invalid("Contenu identique sous un autre nom : utilisez Importer un PDF et confirmez sa réutilisation."));
    return {};
  };
  // Every entry passed the first pass: the list holds them in file order.
  for (std::size_t i = 0; i < accepted.size(); ++i)
    if (auto checked = check_names(accepted[i]); !checked) return fail(of_entry(checked.error(), i, *accepted[i].entry));
  return accepted;
}

// Expects a list approved by check_catalog and repeats none of its checks. Any TRY that fails
// leaves before the commit, so the rows of earlier entries go too; objects already stored are
// outside the transaction and are left to the caller's sweep.
Result<ImportCounts> write_catalog(Connection& conn, const fs::path& objects, const SessionUser& session,
                                   const std::vector<Accepted>& accepted) {
  ImportCounts counts;
  // Taken before the transaction and released after its commit: the objects are named when a sweep sees them.
  const auto hold = TRY(database::hold_reference_objects(objects));
  // Declared after `hold` on purpose: locals are destroyed in reverse order, so the transaction
  // ends before the hold is released.
  auto tx = TRY(conn.transaction());
  for (const auto& a : accepted) {
    const CatalogEntry& e = *a.entry;
    // Comes before the test for an existing row, so the object is handed to the store even when
    // the row is already there.
    TRY(database::store_reference_object(objects, e.sha256, a.bytes));
    if (TRY(conn.query_row<std::int64_t>(
            "SELECT EXISTS(SELECT 1 FROM reference_files WHERE number=?1 AND version=?2 AND kind=?3 AND sha256=?4)",
            e.number, e.version, e.kind, e.sha256))) {
      ++counts.existing;
      continue;
    }
    const std::string id = new_id();
    TRY(conn.execute(
        "INSERT INTO reference_files (id,number,title,version,version_date,kind,category,pages,sha256,original_name,"
        "notes,created_by,created_at) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13)",
        id, e.number, e.title, e.version, e.version_date, e.kind, e.category, static_cast<std::int64_t>(e.pages),
        e.sha256, a.name, e.notes, session.id, now_local_rfc3339()));
    TRY(database::insert_audit_event(conn, session.id, "reference_imported", "reference", id));
    ++counts.imported;
  }
  // Runs inside the transaction, so new file rows are committed together with their documents and
  // editions, or not at all.
  TRY(install_local_catalog_entries(conn));
  TRY(tx.commit());
  return counts;
}

}  // namespace

// Handles each local file row without an edition, attaching it to a matching document and edition
// or creating them under the file's own id. It opens no transaction, so atomicity is up to the
// caller. Linked rows are no longer selected, which makes a repeated call harmless.
Status install_local_catalog_entries(Connection& conn) {
  auto rows = TRY(query_json_rows(
      conn,
      "SELECT * FROM reference_files WHERE created_by IS NOT NULL AND id NOT IN(SELECT file_id FROM "
      "reference_edition_files)",
      std::nullopt));
  for (const auto& f : rows) {
    const std::string id = json_text(f, "id"), number = json_text(f, "number"), title = json_text(f, "title");
    const std::string version = json_text(f, "version"), kind = json_text(f, "kind");
    const std::string category = json_text(f, "category"), author = json_text(f, "created_by");
    const std::string created = json_text(f, "created_at");
    // Finds the document through a linked file with the same number and kind, ignoring deleted
    // documents. It sees links made earlier in this loop: after "N-12" version 1 creates a
    // document, "N-12" version 2 of the same kind joins it.
    auto found = TRY(conn.query_optional<std::string>(
        "SELECT d.id FROM reference_documents d JOIN reference_editions e ON e.document_id=d.id JOIN "
        "reference_edition_files ef ON ef.edition_id=e.id JOIN reference_files base ON base.id=ef.file_id WHERE "
        "base.number=?1 AND base.kind=?2 AND NOT EXISTS(SELECT 1 FROM reference_history h WHERE h.document_id=d.id "
        "AND h.operation='deleteDocument') LIMIT 1",
        number, kind));
    const std::string document = found ? *found : id;
    TRY(conn.execute(
        "INSERT OR IGNORE INTO reference_documents(id,number,title,created_by,created_at,updated_by,updated_at) "
        "VALUES(?1,?2,?3,?4,?5,?4,?5)",
        document, number, title, author, created));
    // changes() refers to the last statement, so it must be read straight after the insert. It is
    // above zero only for a new document; one that already existed keeps its own classification.
    if (conn.changes() > 0 && !category.empty()) {
      auto tag = TRY(conn.query_optional<std::string>(
          "SELECT id FROM reference_categories WHERE name=?1 AND kind='tag' LIMIT 1", category));
      const std::string category_id = tag ? *tag : new_id();
      TRY(conn.execute("INSERT OR IGNORE INTO reference_categories(id,name,kind) VALUES(?1,?2,'tag')", category_id,
                       category));
      TRY(conn.execute("INSERT OR IGNORE INTO reference_classification VALUES(?1,?2)", document, category_id));
    }
    // A version is one edition of its document. Two files with the same number, kind and version
    // but different contents therefore end up under the same edition.
    auto edition_found = TRY(conn.query_optional<std::string>(
        "SELECT id FROM reference_editions WHERE document_id=?1 AND label=?2", document, version));
    const std::string edition = edition_found ? *edition_found : id;
    const json metadata = {{"coverVersion", version}, {"nature", kind}, {"notes", json_text(f, "notes")},
                           {"provenance", "Catalogue local importé"}, {"versionDate", json_text(f, "version_date")}};
    // For an edition that was found, the insert is ignored, so its metadata stays as first written
    // and the notes of the added file do not replace it.
    TRY(conn.execute(
        "INSERT OR IGNORE INTO reference_editions(id,document_id,label,metadata_json,created_by,created_at,"
        "updated_by,updated_at) VALUES(?1,?2,?3,?4,?5,?6,?5,?6)",
        edition, document, version, metadata.dump(), author, created));
    // This link takes the row out of the selection above and lets later rows find the document, so
    // it must be written before the next turn of the loop.
    TRY(conn.execute("INSERT OR IGNORE INTO reference_edition_files VALUES(?1,?2)", edition, id));
  }
  return {};
}

Result<ImportCounts> import_local_catalog(Connection& conn, const fs::path& objects, const SessionUser& session,
                                          std::string_view catalog_path, ProcessState& process) {
  // Both conditions must hold: the edit right and the administrator role. They come before the
  // sweep, so a refused user changes nothing in the store.
  TRY(guards::require_right("references.edit", process));
  if (session.role != Role::Admin) return fail(AppError::forbidden("L’import est réservé à l’administrateur."));
  TRY(database::sweep_reference_objects(conn, objects));

  // A lambda, so that every early return lands in `counts`. By the time it returns, the
  // transaction and the hold of write_catalog are gone, which the clean-up sweep below depends on.
  auto run = [&]() -> Result<ImportCounts> {
    std::error_code ec;
    // A relative path is the working folder's, as any path a program is handed.
    const fs::path named = fs::absolute(fs::path(catalog_path), ec);
    if (ec) return fail(local_file());
    // Following links here makes `folder` the real folder of the catalogue. Entry paths are
    // relative to it, not to the folder of a link that was picked.
    const fs::path file = fs::canonical(named, ec);
    if (ec) return fail(ec == std::errc::no_such_file_or_directory ? picked_file_missing(named) : local_file());
    const fs::path folder = file.parent_path();
    // The root is its own parent, so `folder == file` catches a path that names no file in a
    // folder.
    if (folder.empty() || folder == file) return fail(invalid("Emplacement de catalogue invalide."));
    auto bytes = TRY(read_picked_file(file, kCatalogFileLimit));
    auto catalog = qv::json::from_bytes<Catalog>(bytes);
    if (!catalog) return fail(invalid("Catalogue JSON invalide ou format non pris en charge."));
    if (catalog->schema_version != 1 || catalog->documents.empty() || catalog->documents.size() > 100)
      return fail(invalid("Le catalogue doit contenir de 1 à 100 documents, au format 1."));
    // `catalog` must stay alive until write_catalog returns, because the accepted entries point
    // into it.
    auto accepted = TRY(check_catalog(conn, *catalog, folder));
    return write_catalog(conn, objects, session, accepted);
  };
  auto counts = run();
  // Objects this call wrote and no committed row references go; the first error stays the answer.
  if (!counts) (void)database::sweep_reference_objects(conn, objects);
  return counts;
}

// Entry point for the application: it obtains the connection, user and objects folder, then turns
// the counts into JSON. Exceptions from the libraries below become an ordinary storage error here.
Result<json> import_reference_catalog(App& app, std::string_view path) {
  try {
    if (!app.state) return fail(AppError::storage(std::string(guards::kStoreUnavailableMessage)));
    // `scope` owns the access that `conn` below points into, so it has to live until the import
    // has returned.
    auto scope = TRY(guards::enter(*app.state, {.library = "references"}));
    const SessionUser session = scope.user();
    auto objects = TRY(reference_objects_dir(app));
    auto* conn = &scope.conn();
    auto counts = TRY(import_local_catalog(*conn, objects, session, path, app.state->process));
    return json{{"imported", counts.imported}, {"existing", counts.existing}};
  } catch (const std::exception&) {
    return fail(AppError::storage("L’import a été interrompu. Réessayez."));
  }
}

}  // namespace qv::commands::references
