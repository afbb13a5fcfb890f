// `ns1_read`: the reads of the NS1 screens. No transaction: each statement reads on its own under the held
// Store. Listings built by SQL as JSON texts are parsed back, so every answered object lists its keys in
// ascending order.

#include <algorithm>
#include <charconv>
#include <utility>

#include "commands/ns1/commands.hpp"
#include "database/sql/connection.hpp"
#include "database/sql/unreadable_rows.hpp"
#include "domain/text.hpp"
#include "commands/ns1/members.hpp"
#include "commands/ns1/ns1.hpp"
#include "commands/ns1/pdf.hpp"
#include "guards/guards.hpp"
#include "guards/scope.hpp"
#include "protocol/ns1/rules.hpp"

namespace qv::commands::ns1 {

namespace pn = protocol::ns1;
using database::Connection;
using nlohmann::json;

namespace {

// Answers the NS1 screens' reads from the stored catalogue, requests and exports. ns1_read enters
// the guard, then sends a preview to preview_ns1_request, which answers PDF bytes, and other
// actions to apply_ns1_read, which answers JSON. Requests sent in by the client pass the owner
// check before their lines are checked against the catalogue. The request and version listings
// report an unreadable stored row by its identifier and go on, whereas the generic row readers
// fail on the first text that does not parse.
constexpr std::string_view kRowsSql =
    "SELECT json_object('id',id,'version',version_id,'material',material_id,'row',json(payload)) FROM ns1_rows "
    "WHERE id IN(SELECT value FROM json_each(?1))";
// The search statements: the fixed template with its two filters; every text of the user is bound. A code is
// found by its index; a text by the rows the trigram index says may hold it (ns1_search.sql), on which the
// filter itself decides, or, for a text too short for that index, by the filter over the whole version.
#define QV_NS1_SEARCH_ROWS "SELECT id,version_id,material_id,payload " \
  "FROM ns1_rows WHERE version_id=(SELECT active_version FROM ns1_catalogs WHERE id='ns1') "
// Rows whose code, marker or ns1 equals the raw query come first, then the markers in numeric
// order, so 9 precedes 10, with the identifier settling ties. An empty ?3 admits every family.
#define QV_NS1_SEARCH_ORDER " AND (?3='' OR family=?3) ORDER BY CASE WHEN code=?2 OR marker=?2 OR ns1=?2 THEN 0 ELSE 1 " \
  "END,CAST(marker AS INTEGER),id LIMIT 10001"
// Its callers bind an empty ?1, which makes the filter true for the whole active version.
constexpr std::string_view kSearchAllSql = QV_NS1_SEARCH_ROWS "AND ?1=''" QV_NS1_SEARCH_ORDER;
constexpr std::string_view kSearchCodeSql = QV_NS1_SEARCH_ROWS "AND code=?1" QV_NS1_SEARCH_ORDER;
constexpr std::string_view kSearchTextSql =
    QV_NS1_SEARCH_ROWS "AND (instr(search_text,?1)>0 OR instr(code,?2)>0)" QV_NS1_SEARCH_ORDER;
// The index only narrows the candidates. The two instr tests repeat the conditions of the
// unindexed search, so both statements accept a row on the same terms.
constexpr std::string_view kSearchIndexedTextSql =
    QV_NS1_SEARCH_ROWS "AND rowid IN(SELECT rowid FROM ns1_rows_fts WHERE ns1_rows_fts MATCH ?4) AND "
    "(instr(search_text,?1)>0 OR instr(code,?2)>0)" QV_NS1_SEARCH_ORDER;
#undef QV_NS1_SEARCH_ROWS
#undef QV_NS1_SEARCH_ORDER
// ?2 is bound to 1 for an administrator, which opens the exports of every owner.
constexpr std::string_view kExportsSql =
    "SELECT json_object('id',e.id,'request',r.request_id,'revision',r.revision,'created',e.created_at,'sha',"
    "e.sha256,'status',e.status) FROM ns1_exports e JOIN ns1_request_revisions r ON r.id=e.request_revision JOIN "
    "ns1_requests q ON q.id=r.request_id WHERE q.owner=?1 OR ?2 ORDER BY e.created_at DESC";
// A version whose stored policy or source does not read is built without them (json() would fail the whole
// statement on it) and named apart.
constexpr std::string_view kVersionsSql =
    "SELECT id,json_valid(policy) AND json_valid(source_snapshot),json_object('id',id,'edition',edition_id,'file',"
    "file_id,'sha',source_sha,'revision',revision,'extractionRevision',extraction_revision,'status',status,'created',"
    "created_at,'policy',CASE WHEN json_valid(policy) THEN json(policy) END,'source',CASE WHEN "
    "json_valid(source_snapshot) THEN json(source_snapshot) END) FROM ns1_versions ORDER BY created_at DESC";
// json_quote turns the plain family text into a JSON text, which query_json_rows needs for its
// parsing.
constexpr std::string_view kFamiliesSql =
    "SELECT DISTINCT json_quote(family) FROM ns1_rows WHERE version_id=(SELECT active_version FROM ns1_catalogs "
    "WHERE id='ns1') ORDER BY family";
// Deleted requests keep their row here and are left out through ns1_deleted_requests, for
// administrators too.
constexpr std::string_view kRequestsSql =
    "SELECT id,payload FROM ns1_requests WHERE (owner=?1 OR ?2='admin') AND NOT EXISTS(SELECT 1 FROM "
    "ns1_deleted_requests WHERE request_id=ns1_requests.id) ORDER BY updated_at DESC";

// The first column of every row, each parsed as one JSON text, in row order.
template <class... A>
Result<json> query_json_rows(Connection& conn, std::string_view sql, const A&... args) {
  // One text that does not parse fails the whole read, so this suits statements that build their
  // JSON in SQL.
  json out = json::array();
  TRY(conn.query(sql, args..., [&](database::Row& row) -> Status {
    const std::string text = TRY(row.get<std::string>(0));
    out.push_back(TRY(parse_stored_json(text)));
    return {};
  }));
  return out;
}

// The rows of a search, each as {"id","material","row","version"}: only the stored row is parsed.
template <class... A>
Result<json> query_search_rows(Connection& conn, std::string_view sql, const A&... args) {
  json out = json::array();
  TRY(conn.query(sql, args..., [&](database::Row& row) -> Status {
    json entry = json::object();
    entry["id"] = TRY(row.get<std::string>(0));
    // The material may be NULL in the database and is then answered as a JSON null, so the key is
    // present either way.
    auto material = TRY(row.get<std::optional<std::string>>(2));
    entry["material"] = material ? json(std::move(*material)) : json(nullptr);
    entry["row"] = TRY(parse_stored_json(TRY(row.get<std::string>(3))));
    entry["version"] = TRY(row.get<std::string>(1));
    out.push_back(std::move(entry));
    return {};
  }));
  return out;
}

// The identifiers are bound as one JSON array that json_each unfolds in SQL, so the statement
// stays the same for any count. An unknown identifier yields nothing, a repeated one yields its
// row once, and the answer does not follow the order of the list, so a caller must match rows by
// id.
Result<json> read_rows(Connection& conn, const json& data) {
  const json& ids = member(data, "ids");
  if (!ids.is_array()) return fail(invalid(kBadIdsMessage));
  for (const auto& id : ids)
    if (!id.is_string()) return fail(invalid(kBadIdsMessage));
  if (ids.size() > kMaxReadRows) return fail(invalid(kTooManyRowsMessage));
  return query_json_rows(conn, kRowsSql, ids.dump(-1, ' ', false, json::error_handler_t::replace));
}

// Chooses the statement from the query: an empty one lists the version, a code search needs the
// exact code, and a text search uses the index when it can. The limit counts bytes, so accented
// letters weigh more than one.
Result<json> search_rows(Connection& conn, const json& data) {
  const std::string query = text_member(data, "query");
  if (query.size() > kMaxSearchBytes) return fail(invalid(kLongSearchMessage));
  const bool code_mode = text_member(data, "field") == "code";
  const std::string family = text_member(data, "family");
  if (query.empty()) return query_search_rows(conn, kSearchAllSql, query, query, family);
  if (code_mode) return query_search_rows(conn, kSearchCodeSql, query, query, family);
  const std::string normalized = normalize_ns1_search_text(query);
  // A query can normalise to nothing without being empty. It then lists everything, but the raw
  // query is still bound as ?2, so exact matches keep their place at the top.
  if (normalized.empty()) return query_search_rows(conn, kSearchAllSql, normalized, query, family);
  // The trigram index finds three characters or more.
  if (text::code_points(normalized) < 3 || text::code_points(query) < 3)
    return query_search_rows(conn, kSearchTextSql, normalized, query, family);
  // The normalised form is looked up in search_text and the raw form in code, as in the two instr
  // tests. Both must have three characters, because a shorter one would find nothing in the index
  // and rows matching only by it would be lost.
  const std::string match = "search_text:" + database::fts5_string(normalized) + " OR code:" + database::fts5_string(query);
  return query_search_rows(conn, kSearchIndexedTextSql, normalized, query, family, match);
}

Result<json> read_version(Connection& conn, const json& data) {
  const std::string id = text_member(data, "id");
  // The inner parentheses keep the comma between the template arguments from splitting the macro's
  // argument.
  auto [payload, revision] =
      TRY((conn.query_row<std::string, std::int64_t>("SELECT payload,revision FROM ns1_versions WHERE id=?1", id)));
  auto extraction = TRY(parse_stored_json(payload));
  return json{{"extraction", std::move(extraction)}, {"revision", revision}};
}

// The session's requests (every one for an administrator), newest first, and those whose stored payload does
// not read as a request's object, named.
Result<json> read_requests(Connection& conn, const SessionUser& session) {
  json items = json::array();
  database::UnreadableRows unreadable("ns1_requests", "—");
  // The role is passed as a text that the statement compares with admin; other users bind an empty
  // one and are held to their own requests.
  TRY(conn.query(kRequestsSql, session.id, session.role == Role::Admin ? "admin" : "", [&](database::Row& row) -> Status {
    auto request = database::stored_object(database::stored_text(row, 1));
    if (!request) {
      unreadable.add(TRY(row.get<std::string>(0)), kUnreadableStoredMessage);
      return {};
    }
    items.push_back(std::move(*request));
    return {};
  }));
  return json{{"items", std::move(items)}, {"unreadable", unreadable.to_value()}};
}

// Gathers what the catalogue screen opens with: versions, active version, families and the user's
// right to validate.
Result<json> read_overview(Connection& conn, const SessionUser& session, ProcessState& process) {
  json versions = json::array();
  database::UnreadableRows unreadable("ns1_versions", "—");
  TRY(conn.query(kVersionsSql, [&](database::Row& row) -> Status {
    // The validity flag is read before the built JSON, so a version lacking its policy or source
    // is named as unreadable instead of being shown incomplete.
    if (!TRY(row.get<bool>(1))) {
      unreadable.add(TRY(row.get<std::string>(0)), kUnreadableStoredMessage);
      return {};
    }
    versions.push_back(TRY(parse_stored_json(TRY(row.get<std::string>(2)))));
    return {};
  }));
  const auto active =
      TRY(conn.query_row<std::optional<std::string>>("SELECT active_version FROM ns1_catalogs WHERE id='ns1'"));
  // A refusal is an answer here, not an error: the failed result becomes false and the overview is
  // still returned.
  const bool can_validate = require_qualification_right(conn, session, process).has_value();
  json families = TRY(query_json_rows(conn, kFamiliesSql));
  return json{{"active", active ? json(*active) : json(nullptr)},
              {"canValidate", can_validate},
              {"families", std::move(families)},
              {"unreadable", unreadable.to_value()},
              {"versions", std::move(versions)}};
}

// A cell read as an unsigned 32-bit decimal with an optional leading "+": nothing else, no blank.
std::optional<std::uint64_t> read_count(std::string_view cell) {
  // Takes 12, +12 and 007. An empty cell, a lone plus, a second sign, a blank, a minus or a
  // decimal mark gives no count.
  if (!cell.empty() && cell.front() == '+') cell.remove_prefix(1);
  if (cell.empty()) return std::nullopt;
  for (char c : cell)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(cell.data(), cell.data() + cell.size(), value);
  // Digits alone can still exceed 32 bits: 4294967296 is reported as out of range and gives no
  // count instead of a wrapped one.
  if (ec != std::errc() || end != cell.data() + cell.size()) return std::nullopt;
  return value;
}

// Multiplies the accessory cells of each requested row by the quantity of its line.
Result<json> read_accessories(Connection& conn, const SessionUser& session, const json& data) {
  auto request = pn::request_from_value(data);
  if (!request) return fail(invalid(kBadReadRequestMessage));
  TRY(ns1_request_owner(conn, session, *request));
  const auto checked = TRY(check_request_lines(conn, *request, false));
  json out = json::array();
  // Checked lines and request lines are paired by index, so the loop stops at the end of the
  // shorter list.
  for (std::size_t i = 0; i < checked.size() && i < request->lines.size(); ++i) {
    const pn::Row& row = checked[i].row;
    const std::uint32_t quantity = request->lines[i].quantity;
    json values = json::array();
    // Stored rows installed from elsewhere may hold fewer cells or states: a missing one reads as empty.
    for (std::size_t cell = 5; cell <= 8; ++cell) {
      const std::string_view raw = pn::cell_at(row, cell);
      json total = nullptr;
      const auto state = cell < row.states.size() ? pn::cell_state(row.states[cell]) : std::nullopt;
      if (state == pn::CellState::kZero || state == pn::CellState::kValue) {
        // A total needs both a state of zero or value and a readable count; otherwise it stays
        // null beside the raw text. A cell of 3 on a line of quantity 4 gives 12. The count is
        // widened to 64 bits, where the product of two 32-bit numbers cannot overflow.
        if (auto count = read_count(raw)) total = *count * quantity;
      }
      values.push_back(json{{"raw", std::string(raw)}, {"total", std::move(total)}});
    }
    out.push_back(json{{"board", row.board},
                       {"marker", std::string(pn::cell_at(row, 2))},
                       {"page", row.page},
                       {"quantity", quantity},
                       {"values", std::move(values)}});
  }
  return out;
}

}  // namespace

// Preview is not among these actions, because its answer is a file and not a JSON value. An
// unknown action fails.
Result<json> apply_ns1_read(Connection& conn, const SessionUser& session, ProcessState& process,
                            std::string_view action, const json& data) {
  if (action == "rows") return read_rows(conn, data);
  if (action == "search") return search_rows(conn, data);
  if (action == "version") return read_version(conn, data);
  if (action == "exports")
    return query_json_rows(conn, kExportsSql, session.id, session.role == Role::Admin ? 1 : 0);
  if (action == "overview") return read_overview(conn, session, process);
  if (action == "requests") return read_requests(conn, session);
  if (action == "accessories") return read_accessories(conn, session, data);
  return fail(invalid(kUnknownReadMessage));
}

Result<std::vector<std::uint8_t>> preview_ns1_request(Connection& conn, const SessionUser& session, const json& data,
                                                      const Clock& clock) {
  const json& flag = member(data, "draft");
  // A missing flag or one that is not a boolean counts as a draft, so a final document must be
  // asked for with an explicit false.
  const bool draft = flag.is_boolean() ? flag.get<bool>() : true;
  // The request may stand under the key request or be the whole of data. The key is tested first
  // because data is constant and reading a missing key of it is undefined.
  const bool nested = data.is_object() && data.contains("request");
  auto request = pn::request_from_value(nested ? data["request"] : data);
  if (!request) return fail(invalid(kBadReadRequestMessage));
  // Ownership is settled before any catalogue row is read for the request. The checked lines then
  // live in this function until the renderer, which only views them, has returned.
  TRY(ns1_request_owner(conn, session, *request));
  const auto checked = TRY(check_request_lines(conn, *request, !draft));
  return render_ns1_request_pdf(*request, checked, draft, clock);
}

std::string byte_array_json(std::span<const std::uint8_t> bytes) {
  std::string out;
  // A byte takes at most three digits and a comma, so four characters each plus the brackets is
  // enough. Bytes 0, 17 and 255 give [0,17,255], and no bytes give [].
  out.reserve(bytes.size() * 4 + 2);
  out.push_back('[');
  char digits[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out.push_back(',');
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, bytes[i]);
    out.append(digits, end);
  }
  out.push_back(']');
  return out;
}

Result<router::RawJson> ns1_read(AppState& state, std::string action, json data) {
  auto scope = TRY(guards::enter(state, {.library = "ns1"}));
  // The user and the connection are both obtained from scope, which therefore has to live until
  // the answer is built.
  const SessionUser& session = scope.user();
  database::Connection* conn = &scope.conn();
  if (action == "preview") {
    const auto pdf = TRY(preview_ns1_request(*conn, session, data, state.process.clock()));
    return router::RawJson{byte_array_json(pdf)};
  }
  const json answer = TRY(apply_ns1_read(*conn, session, state.process, action, data));
  // Stored texts may hold invalid UTF-8, on which the default dump() would throw; the bad bytes
  // are replaced and the read still answers.
  return router::RawJson{answer.dump(-1, ' ', false, json::error_handler_t::replace)};
}

}  // namespace qv::commands::ns1
