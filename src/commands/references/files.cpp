// The flat lookups of reference files, the objects folder and the library's clock.

#include <chrono>
#include <ctime>
#include <cstdio>

#include "commands/references/library.hpp"
#include "commands/references/remote_store.hpp"
#include "database/sealed/reference_objects.hpp"
#include "domain/messages.hpp"
#include "guards/guards.hpp"
#include "guards/project_access.hpp"
#include "database/sealed/protected_files.hpp"
#include "guards/scope.hpp"
#include "domain/text.hpp"
#include "knowledge/text_rules.hpp"
#include "reference_protocol/catalog.hpp"

namespace qv::commands::references {
namespace fs = std::filesystem;
using database::Connection;

namespace {

// Columns 0 to 10, in the positions read_file_row reads by index. The trailing comma is there
// because each query appends its own twelfth expression, the status. The second half of the query
// in list_reference_files spells out the same positions by hand, so a new or moved column has to
// change in all three places.
constexpr std::string_view kFileColumns =
    "f.id,f.number,f.title,f.version,f.version_date,f.kind,f.category,f.pages,f.sha256,f.original_name,f.notes,";

Result<ReferenceFile> read_file_row(const database::Row& row) {
  ReferenceFile f;
  std::string* texts[] = {&f.id, &f.number, &f.title, &f.version, &f.version_date, &f.kind, &f.category};
  for (int i = 0; i < 7; ++i) *texts[i] = TRY(row.get<std::string>(i));
  auto pages = TRY(row.get<std::int64_t>(7));
  // SQLite hands back a signed 64-bit number while the field holds 32 unsigned bits. Without this
  // check the cast would wrap: -1 would become 4294967295 pages and 4294967296 would become 0.
  if (pages < 0 || pages > 0xFFFFFFFFll) return fail(AppError::storage(kStorageFailureMessage));
  f.pages = static_cast<std::uint32_t>(pages);
  f.sha256 = TRY(row.get<std::string>(8));
  f.original_name = TRY(row.get<std::string>(9));
  f.notes = TRY(row.get<std::string>(10));
  f.status = TRY(row.get<std::string>(11));
  return f;
}

std::string lower_utf8(std::string_view text) { return ::qv::knowledge::to_lower(text); }

}  // namespace

std::string now_local_rfc3339() {
  const auto now = std::chrono::system_clock::now();
  const auto since = now.time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs).count();
  if (nanos < 0) nanos += 1'000'000'000;
  const std::time_t t = static_cast<std::time_t>(secs.count());
  std::tm local{};
  ::localtime_r(&t, &local);
  char head[32];
  std::strftime(head, sizeof head, "%Y-%m-%dT%H:%M:%S", &local);
  std::string out = head;
  if (nanos != 0) {
    char frac[24];  // room for any long long, which the compiler cannot rule out
    std::snprintf(frac, sizeof frac, "%09lld", static_cast<long long>(nanos));
    // Zeros are dropped in groups of three, so 120000000 becomes "120" and 123456000 becomes
    // "123456". A zero fraction never gets here, which is why a whole second carries no dot at
    // all.
    std::string f = frac;
    while (f.size() > 3 && f.ends_with("000")) f.resize(f.size() - 3);
    out += "." + f;
  }
  // The offset is in seconds east of UTC. The sign is printed apart and both parts use the
  // absolute value: -12600 seconds gives -210 minutes and then "-03:30", where plain division
  // would print a second minus sign before the minutes.
  long off = local.tm_gmtoff / 60;
  char zone[40];
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", off < 0 ? '-' : '+', std::labs(off) / 60, std::labs(off) % 60);
  return out + zone;
}

// The profile's data folder: the armed central profile's own folder, else the application data folder.
Result<fs::path> reference_objects_dir(const App& app) {
  const AppError unavailable = AppError::storage(std::string(database::kObjectsDirMessage));
  // An app without state falls back to the process-wide state, so the profile check below still
  // applies.
  ProcessState& process = app.state ? app.state->process : process_state();
  if (auto* lock = process.guard()) {
    auto guard = lock->read();
    if (!guard) return fail(unavailable);
    if ((*guard)->armed) {
      // An armed profile without a folder is an error, not a reason to fall through to data_dir:
      // otherwise the objects of a central profile would be looked up in the application's own
      // folder.
      if (!(*guard)->profile_dir) return fail(unavailable);
      return *(*guard)->profile_dir / "reference-objects";
    }
  }
  if (app.data_dir.empty()) return fail(unavailable);
  return app.data_dir / "reference-objects";
}

// The ordered variant keeps members in the order they are inserted here, where plain
// nlohmann::json would sort them by name.
nlohmann::ordered_json to_ordered_json(const ReferenceFile& f) {
  nlohmann::ordered_json j;
  j["id"] = f.id;
  j["number"] = f.number;
  j["title"] = f.title;
  j["version"] = f.version;
  j["versionDate"] = f.version_date;
  j["kind"] = f.kind;
  j["category"] = f.category;
  j["pages"] = f.pages;
  j["sha256"] = f.sha256;
  j["originalName"] = f.original_name;
  j["notes"] = f.notes;
  j["status"] = f.status;
  j["published"] = f.published;
  return j;
}

// The stored payload of the installed catalogue, read back strictly; none while no catalogue is installed.
Result<std::optional<reference_protocol::Catalog>> installed_catalog(Connection& conn) {
  // Three outcomes must stay distinct for callers: an error, no catalogue installed, and a parsed
  // catalogue. A failed read, an oversized payload and a payload that does not parse all give the
  // same storage error, and the size is checked before any parsing.
  auto payload = read_installed_payload(conn);
  const AppError broken = documentary_storage_error();
  if (!payload) return fail(broken);
  if (!*payload) return std::optional<reference_protocol::Catalog>();
  const auto& bytes = **payload;
  if (bytes.size() > kCatalogPayloadLimit) return fail(broken);
  auto catalog = reference_protocol::catalog_from_json(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
  if (!catalog) return fail(broken);
  return std::optional<reference_protocol::Catalog>(std::move(*catalog));
}

Result<PublishedKeys> published_file_keys(Connection& conn) {
  PublishedKeys keys;
  auto catalog = TRY(installed_catalog(conn));
  if (!catalog) return keys;
  // Withdrawals are listed apart from the documents, so their ids are gathered first and whole
  // documents are then skipped.
  std::set<std::string> withdrawn;
  for (const auto& w : catalog->withdrawals) withdrawn.insert(w.document_id);
  for (const auto& d : catalog->documents) {
    if (withdrawn.contains(d.id)) continue;
    for (const auto& e : d.editions)
      for (const auto& f : e.files) keys.emplace("official-" + f.id, f.sha256, e.label);
  }
  // A catalogue file "f1" with digest "ab" in edition "B" yields ("official-f1", "ab", "B").
  // Callers look up all three values together, so a row with the same id but another digest or
  // label does not count as published. A file held by two editions with different labels has two
  // keys.
  return keys;
}

Result<ReferenceFile> reference_file_by_id(Connection& conn, std::string_view id) {
  // The status is computed, not just read. One linked document that is archived, withdrawn (under
  // its own id or with the "official-document-" prefix) or deleted according to the history is
  // enough for 'withdrawn', even when another edition of a live document holds the same file.
  auto st = TRY(conn.prepare(
      std::string("SELECT ") + std::string(kFileColumns) +
      "CASE WHEN EXISTS(SELECT 1 FROM reference_edition_files ef JOIN reference_editions e ON e.id=ef.edition_id "
      "JOIN reference_documents d ON d.id=e.document_id WHERE ef.file_id=f.id AND (d.archived=1 OR EXISTS(SELECT 1 "
      "FROM reference_remote_withdrawals w WHERE w.document_id=d.id OR w.document_id=('official-document-'||d.id)) "
      "OR EXISTS(SELECT 1 FROM reference_history h WHERE h.document_id=d.id AND h.operation='deleteDocument'))) "
      "THEN 'withdrawn' ELSE f.status END FROM reference_files f WHERE f.id=?1"));
  TRY(st.bind(id));
  if (!TRY(st.step())) return fail(AppError::validation(std::string(kUnknownFileMessage)));
  auto file = TRY(read_file_row(st.row()));
  // A withdrawn file keeps the default published = false and does not need the catalogue, so its
  // lookup succeeds even when the stored payload cannot be read.
  if (file.status != "withdrawn") {
    auto keys = TRY(published_file_keys(conn));
    file.published = keys.contains({file.id, file.sha256, file.version});
  }
  return file;
}

Result<std::vector<ReferenceFile>> list_reference_files(Connection& conn, std::string_view query) {
  // The limit counts code points, not bytes, and applies before trimming, so surrounding spaces
  // count towards the 200.
  if (!text::is_valid_utf8(query) || text::has_nul(query) || text::code_points(query) > kQueryLimitChars)
    return fail(AppError::validation(std::string(kQueryTooLongMessage)));
  // The first half lists locally created files, only while installed_version is 0, if they belong
  // to no edition or to at least one whose document was not deleted. The second lists official
  // documents that are not withdrawn, with number, title and label taken from the document and
  // edition, so one file in two editions can appear twice. json_valid comes first because
  // json_extract fails on malformed text. Order is number, newest date, then kind.
  auto st = TRY(conn.prepare(
      std::string("SELECT ") + std::string(kFileColumns) +
      "f.status FROM reference_files f WHERE f.created_by IS NOT NULL AND (SELECT installed_version FROM "
      "reference_remote_state WHERE id=1)=0 AND (NOT EXISTS(SELECT 1 FROM reference_edition_files ef WHERE "
      "ef.file_id=f.id) OR EXISTS(SELECT 1 FROM reference_edition_files ef JOIN reference_editions e ON "
      "e.id=ef.edition_id WHERE ef.file_id=f.id AND NOT EXISTS(SELECT 1 FROM reference_history h WHERE "
      "h.document_id=e.document_id AND h.operation='deleteDocument'))) UNION ALL SELECT DISTINCT "
      "f.id,d.number,d.title,e.label,COALESCE(CASE WHEN json_valid(e.metadata_json) THEN "
      "json_extract(e.metadata_json,'$.versionDate') END,f.version_date),"
      "f.kind,f.category,f.pages,f.sha256,f.original_name,f.notes,f.status FROM reference_files f JOIN "
      "reference_edition_files ef ON ef.file_id=f.id JOIN reference_editions e ON e.id=ef.edition_id JOIN "
      "reference_documents d ON d.id=e.document_id WHERE d.created_by IS NULL AND NOT EXISTS(SELECT 1 FROM "
      "reference_remote_withdrawals w WHERE w.document_id=d.id) ORDER BY 2,5 DESC,6"));
  auto keys = TRY(published_file_keys(conn));
  const std::string needle = lower_utf8(text::trim_white_space(query));
  std::vector<ReferenceFile> out;
  while (TRY(st.step())) {
    auto file = TRY(read_file_row(st.row()));
    file.published = keys.contains({file.id, file.sha256, file.version});
    // The fields are joined with spaces, so a query can span two neighbours: "12 guide" finds
    // number 12 with a title starting with "Guide". The digest and the original file name are not
    // searched.
    const std::string hay = lower_utf8(file.number + " " + file.title + " " + file.version + " " + file.category +
                                       " " + file.kind + " " + file.notes);
    if (needle.empty() || hay.find(needle) != std::string::npos) out.push_back(std::move(file));
  }
  return out;
}

Result<router::RawJson> get_reference(AppState& state, std::string_view id, std::optional<bool> remote) {
  auto scope = TRY(guards::enter(state, {.library = "references"}));
  auto* conn = &scope.conn();
  std::string local(id);
  if (remote.value_or(false)) {
    // Any failure of this query, a missing row included, is answered as "not synchronised".
    auto found = conn->query_row<std::string>(
        "SELECT local_id FROM reference_remote_entities WHERE kind='file' AND remote_id=?1", id);
    if (!found) return fail(AppError::storage(std::string(kNotSynchronisedMessage)));
    local = *found;
  }
  auto file = TRY(reference_file_by_id(*conn, local));
  // With the replace handler, invalid UTF-8 in a stored text becomes a replacement character; the
  // default handler would throw.
  return router::RawJson{to_ordered_json(file).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

Result<router::RawJson> list_references(AppState& state, std::string_view query) {
  auto scope = TRY(guards::enter(state, {.library = "references"}));
  auto* conn = &scope.conn();
  auto files = TRY(list_reference_files(*conn, query));
  // Starting from an array makes an empty result "[]" rather than "null".
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& f : files) out.push_back(to_ordered_json(f));
  return router::RawJson{out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

Result<std::tuple<std::string, std::int64_t, std::string>> edition_file_citation(database::Connection& conn,
                                                                                 std::string_view edition_id,
                                                                                 std::string_view file_id) {
  // json() embeds the metadata as an object instead of a quoted string, and makes the query fail
  // if the stored text is not valid JSON.
  return TRY((conn.query_row<std::string, std::int64_t, std::string>(
      "SELECT f.sha256,f.pages,json_object('document',d.id,'number',d.number,'title',d.title,'edition',e.label,"
      "'metadata',json(e.metadata_json),'file',f.original_name,'date',f.version_date) FROM reference_edition_files l "
      "JOIN reference_files f ON f.id=l.file_id JOIN reference_editions e ON e.id=l.edition_id JOIN "
      "reference_documents d ON d.id=e.document_id WHERE l.edition_id=?1 AND l.file_id=?2",
      edition_id, file_id)));
}

Result<std::int64_t> reference_file_pages(database::Connection& conn, std::string_view file_id) {
  return TRY(conn.query_row<std::int64_t>("SELECT pages FROM reference_files WHERE id=?1", file_id));
}

}  // namespace qv::commands::references
