// The full-text index of the dossier's OCR text: passages cut from each document's last Markdown text, brought
// up to date for the documents that changed (the queue the schema's triggers fill: a write of a document or
// of its text, by whoever makes it), matched with FTS5 and ranked by BM25.

#include <charconv>

#include "commands/geo/geo.hpp"
#include "commands/management/management.hpp"
#include "domain/text.hpp"
#include "guards/project_access.hpp"
#include "knowledge/text_rules.hpp"

namespace qv::commands::management {
namespace {

constexpr std::string_view kPageMarker = "<!-- page ";
constexpr std::size_t kPassageBytes = 900;
constexpr std::size_t kParagraphBytes = 1800;
constexpr std::size_t kMaxTerms = 12;
constexpr std::size_t kMaxHits = 20;

std::optional<std::uint32_t> read_page_number(std::string_view text) {
  text = text::trim_white_space(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint32_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

// The last character boundary at or before `limit` bytes.
std::size_t boundary_at_or_before(std::string_view s, std::size_t limit) {
  std::size_t at = std::min(limit, s.size());
  while (at > 0 && at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
  return at;
}

void cut_body(std::string_view body, std::uint32_t page, std::vector<Passage>& out) {
  std::string buffer;
  std::size_t from = 0;
  while (from <= body.size()) {
    auto to = body.find("\n\n", from);
    if (to == std::string_view::npos) to = body.size();
    std::string_view paragraph = text::trim_white_space(body.substr(from, to - from));
    from = to + 2;
    if (paragraph.empty()) {
      if (to == body.size()) break;
      continue;
    }
    if (!buffer.empty() && buffer.size() + paragraph.size() > kPassageBytes) {
      out.push_back({page, std::move(buffer)});
      buffer.clear();
    } else if (!buffer.empty()) {
      buffer += "\n\n";
    }
    while (paragraph.size() > kParagraphBytes) {
      std::size_t cut = boundary_at_or_before(paragraph, kParagraphBytes);
      if (cut == 0) cut = text::decode_utf8_at(paragraph, 0) ? text::decode_utf8_at(paragraph, 0)->length : 1;
      out.push_back({page, std::string(paragraph.substr(0, cut))});
      paragraph.remove_prefix(cut);
    }
    buffer += paragraph;
    if (to == body.size()) break;
  }
  if (!text::trim_white_space(buffer).empty()) out.push_back({page, std::move(buffer)});
}

// Invalid UTF-8 sequences become U+FFFD.
std::string decode_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (auto d = text::decode_utf8_at(bytes, i)) {
      out.append(bytes.substr(i, d->length));
      i += d->length;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
      // The rest of a broken sequence counts as part of the same replacement.
      while (i < bytes.size() && (static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80 &&
             !text::decode_utf8_at(bytes, i)) {
        ++i;
      }
    }
  }
  return out;
}

// One document's passages change together or not at all: a failure part-way rolls back to the old ones (inside
// a transaction of the caller's, which does not end it).
class Savepoint {
 public:
  static database::DbResult<Savepoint> open(Connection& conn) {
    TRY(conn.execute("SAVEPOINT management_index"));
    return Savepoint(conn);
  }
  Savepoint(Savepoint&& o) noexcept : conn_(std::exchange(o.conn_, nullptr)) {}
  ~Savepoint() {
    if (conn_) {
      (void)conn_->execute("ROLLBACK TO management_index");
      (void)conn_->execute("RELEASE management_index");
    }
  }
  database::DbStatus release() {
    auto r = conn_->execute("RELEASE management_index");
    if (!r) return database::db_fail(r.error());
    conn_ = nullptr;
    return {};
  }

 private:
  explicit Savepoint(Connection& conn) : conn_(&conn) {}
  Connection* conn_;
};

Status refresh_document(Connection& conn, std::string_view project_id, const std::string& id,
                        const std::string& payload) {
  std::optional<std::pair<std::string, std::string>> current;  // (version id, text hash)
  if (auto doc = parse_project_document(payload); doc && !doc->archived && !doc->versions.empty() &&
                                                  doc->versions.back().text_hash) {
    current.emplace(doc->versions.back().id, *doc->versions.back().text_hash);
  }
  auto indexed = TRY(conn.query_optional<std::string>(
      "SELECT text_hash FROM project_document_passages WHERE document_id=?1 LIMIT 1", id));
  if (current && indexed && *indexed == current->second) return {};
  std::optional<database::Blob> markdown;
  if (current) {
    markdown = TRY(geo::geo_source_markdown(conn, project_id, current->second));
  }
  if (!indexed && !markdown) return {};

  auto savepoint = TRY(Savepoint::open(conn));
  TRY(conn.execute("DELETE FROM project_document_fts WHERE rowid IN(SELECT rowid FROM project_document_passages "
                   "WHERE document_id=?1)",
                   id));
  TRY(conn.execute("DELETE FROM project_document_passages WHERE document_id=?1", id));
  if (current && markdown) {
    const std::string text =
        decode_lossy({reinterpret_cast<const char*>(markdown->data()), markdown->size()});
    const auto passages = split_markdown_passages(text);
    for (std::size_t n = 0; n < passages.size(); ++n) {
      const std::string passage_id = id + ":" + std::to_string(n);
      TRY(conn.execute("INSERT INTO project_document_passages VALUES(?1,?2,?3,?4,?5,?6,?7)", passage_id, project_id,
                       id, current->first, current->second, static_cast<std::int64_t>(passages[n].page),
                       passages[n].text));
      // The index row shares the passage's rowid, so that a document's rows are found by rowid.
      TRY(conn.execute("INSERT INTO project_document_fts(rowid,id,project_id,text) VALUES(?1,?2,?3,?4)",
                       conn.last_insert_rowid(), passage_id, project_id, passages[n].text));
    }
  }
  TRY(savepoint.release());
  return {};
}

}  // namespace

std::vector<Passage> split_markdown_passages(std::string_view markdown) {
  std::vector<Passage> out;
  std::uint32_t page = 1;
  std::size_t from = 0;
  while (true) {
    const auto next = markdown.find(kPageMarker, from);
    const std::string_view piece =
        markdown.substr(from, next == std::string_view::npos ? std::string_view::npos : next - from);
    std::string_view body = piece;
    if (auto close = piece.find(" -->"); close != std::string_view::npos) {
      if (auto n = read_page_number(piece.substr(0, close))) {
        page = *n;
        body = piece.substr(close + 4);
      }
    }
    cut_body(body, page, out);
    if (next == std::string_view::npos) break;
    from = next + kPageMarker.size();
  }
  return out;
}

std::vector<std::string> search_query_terms(std::string_view query) {
  std::vector<std::string> terms;
  auto keep = [](char32_t c) { return ::qv::knowledge::is_alphanumeric(c) || c == '-' || c == '.' || c == '/'; };
  std::size_t i = 0;
  std::size_t start = 0;
  auto flush = [&](std::size_t end) {
    std::string_view piece = query.substr(start, end - start);
    while (!piece.empty() && (piece.front() == '-' || piece.front() == '.' || piece.front() == '/')) {
      piece.remove_prefix(1);
    }
    while (!piece.empty() && (piece.back() == '-' || piece.back() == '.' || piece.back() == '/')) {
      piece.remove_suffix(1);
    }
    std::size_t chars = 0;
    for (std::size_t k = 0; k < piece.size(); ++k) chars += (static_cast<unsigned char>(piece[k]) & 0xC0) != 0x80;
    if (chars >= 2 && terms.size() < kMaxTerms) terms.emplace_back(piece);
  };
  while (i < query.size()) {
    auto d = text::decode_utf8_at(query, i);
    const std::size_t len = d ? d->length : 1;
    if (!d || !keep(d->code)) {
      flush(i);
      start = i + len;
    }
    i += len;
  }
  flush(query.size());
  return terms;
}

std::vector<std::string> fts_query_terms(const std::vector<std::string>& terms) {
  std::vector<std::string> out;
  out.reserve(terms.size());
  for (const auto& term : terms) {
    std::string quoted = "\"";
    for (char c : term) {
      if (c != '"') quoted += c;
    }
    quoted += "\"*";
    out.push_back(std::move(quoted));
  }
  return out;
}

std::string fts_match_expression(const std::vector<std::string>& terms) {
  std::string out;
  for (const auto& t : fts_query_terms(terms)) {
    if (!out.empty()) out += " AND ";
    out += t;
  }
  return out;
}

Status index_document_changes(Connection& conn, std::string_view project_id) {
  // Nothing waits: nothing is written, no transaction begun.
  if (!TRY(conn.query_row<bool>("SELECT EXISTS(SELECT 1 FROM project_document_index_queue WHERE project_id=?1)",
                                project_id)))
    return {};
  // The whole catch-up commits once (inside the caller's transaction when there is one): a dossier whose
  // thousands of documents were queued at once (an upgrade, a dossier received) syncs the file once, not once per
  // document. A failure leaves everything as it was, the queue included, for the next catch-up.
  std::optional<database::Transaction> tx;
  if (!conn.in_transaction()) tx.emplace(TRY(conn.transaction()));
  // The queue's row and the payload are read by one statement, so that they are of one moment: a write made
  // since raises `changes`, and the row then stays for the next catch-up.
  auto queued = TRY((conn.query_all<std::string, std::int64_t, std::optional<std::string>>(
      "SELECT q.document_id,q.changes,d.payload FROM project_document_index_queue q LEFT JOIN project_documents d "
      "ON d.id=q.document_id AND d.project_id=q.project_id WHERE q.project_id=?1",
      project_id)));
  for (const auto& [id, changes, payload] : queued) {
    // A document row that is gone counts as one without text.
    TRY(refresh_document(conn, project_id, id, payload.value_or("")));
    TRY(conn.execute("DELETE FROM project_document_index_queue WHERE document_id=?1 AND changes=?2", id, changes));
  }
  if (tx) TRY(tx->commit());
  return {};
}

Result<std::vector<nlohmann::json>> search_project_documents(Connection& conn, std::string_view project_id,
                                                             std::string_view query, const Clock& clock) {
  TRY(guards::require_project_access(conn, project_id, clock));
  const auto terms = search_query_terms(query);
  if (terms.empty()) return std::vector<nlohmann::json>{};
  // Nothing waits but what a write left for a path that does not index (a text that came after its document).
  TRY(index_document_changes(conn, project_id));

  // The index ranks every match itself (rank is bm25), as a bare match does; the rows are then taken in rank
  // order and kept while they belong to a document of the project, so that snippets, joins and payloads are
  // made for the rows taken alone. A passage's rowid is its index row's rowid.
  using Row = std::tuple<std::string, std::string, std::string, std::string, std::int64_t, std::string,
                         std::string, std::string>;
  std::vector<Row> rows;
  {
    auto ranked = TRY(conn.prepare("SELECT rowid,snippet(project_document_fts,2,'[',']','…',28) FROM "
                                   "project_document_fts WHERE project_document_fts MATCH ?1 ORDER BY rank"));
    TRY(ranked.bind(fts_match_expression(terms)));
    while (rows.size() < kMaxHits && TRY(ranked.step())) {
      const auto rowid = TRY(ranked.row().get<std::int64_t>(0));
      auto passage = TRY((conn.query_optional<std::string, std::string, std::string, std::string, std::int64_t,
                                              std::string, std::string>(
          "SELECT p.id,p.document_id,p.version_id,p.text_hash,p.page,p.text,d.payload FROM project_document_passages "
          "p JOIN project_documents d ON d.id=p.document_id AND d.project_id=p.project_id WHERE p.rowid=?1 AND "
          "p.project_id=?2",
          rowid, project_id)));
      if (!passage) continue;
      auto& [id, document_id, version_id, text_hash, page, text, payload] = *passage;
      rows.emplace_back(std::move(id), std::move(document_id), std::move(version_id), std::move(text_hash), page,
                        std::move(text), TRY(ranked.row().get<std::string>(1)), std::move(payload));
    }
  }
  std::vector<nlohmann::json> hits;
  for (const Row& row : rows) {
    const auto& [id, document_id, version_id, text_hash, page, passage, snippet, payload] = row;
    auto doc = parse_project_document(payload);
    if (!doc) continue;
    std::size_t position = 0;
    const protocol::DocumentVersion* version = nullptr;
    for (std::size_t k = 0; k < doc->versions.size(); ++k) {
      if (doc->versions[k].id == version_id) {
        version = &doc->versions[k];
        position = k + 1;
        break;
      }
    }
    if (!version) continue;
    std::optional<std::string> poste;
    if (doc->group) poste = TRY(installation_name(conn, project_id, *doc->group));
    hits.push_back(nlohmann::json{{"id", id},
                                  {"documentId", document_id},
                                  {"versionId", version_id},
                                  {"page", page},
                                  {"title", doc->title},
                                  {"section", doc->section},
                                  {"poste", poste ? nlohmann::json(*poste) : nlohmann::json(nullptr)},
                                  {"indice", version->indice},
                                  {"revision", position},
                                  {"uploadedAt", version->uploaded_at},
                                  {"sourceSha", version->hash},
                                  {"extractionSha", text_hash},
                                  {"snippet", snippet},
                                  {"text", passage}});
  }
  return hits;
}

}  // namespace qv::commands::management
