/*
 * Builds a local full-text index over the frozen ITE versions of a project and answers searches
 * and proof requests from it. Preparation turns a version into one JSON document, hashes it, cuts
 * it into field passages and stores the source, the passages and the full-text rows together, for
 * at most two versions a call. Search answers only from current, indexed versions. Opening a
 * version rebuilds its document and compares it with the stored one before giving any proof.
 * project_knowledge_records takes the guard, checks the project and picks one of the three.
 */
#include "commands/knowledge/project_records.hpp"

#include <algorithm>
#include <array>
#include <tuple>
#include <unordered_map>
#include <initializer_list>
#include <map>
#include <set>
#include <vector>

#include "commands/ite/ite.hpp"
#include "commands/projects/store.hpp"
#include "guards/project_access.hpp"
#include "domain/json/json.hpp"
#include "domain/json/member.hpp"
#include "domain/text.hpp"
#include "guards/scope.hpp"
#include "database/sql/profile_binding.hpp"
#include "domain/encoding.hpp"
#include "domain/time.hpp"
#include "knowledge/record_fields.hpp"
#include "knowledge/text_rules.hpp"

namespace qv::commands::knowledge {
namespace {

using ::qv::json::member_at;

using database::Connection;
using Json = nlohmann::json;

constexpr std::array<std::string_view, 3> kSearchLimitations = {
    "Versions figées locales, y compris celles reçues par la synchronisation métier ; aucune transmission "
    "supplémentaire.",
    "Numérotation et empreinte du stockage local, distinctes de celles du serveur.",
    "Champs historiques sans preuve d’état actuel ; aucune connexion électrique déduite.",
};
constexpr std::array<std::string_view, 3> kVersionLimitations = {
    "Liaisons documentaires explicites, sans validation électrique ni preuve d’état actuel.",
    "Les intitulés liés proviennent du registre local courant ; les champs de la fiche restent historiques.",
    "La date est celle de la version figée, pas une durée de validité technique.",
};

// The versions of the project the pipeline (?2) indexed. The current versions themselves are the ITE family's
// (ite::current_versions): the two are matched here, by version id.
constexpr std::string_view kIndexedSql =
    "SELECT version_id FROM project_record_sources WHERE project_id=?1 AND pipeline=?2";

// The passages matching the expression (?1) whose labels hold every label of the query (?3; no label: no
// filter, and no JSON read per row). The index rows share their rowid with their passage, so a match costs
// one lookup by rowid; the full-text row itself is never read.
constexpr std::string_view kMatchesSql =
    "SELECT p.id,p.version_id FROM project_record_fts f CROSS JOIN project_record_passages p ON p.rowid=f.rowid "
    "WHERE project_record_fts MATCH ?1 AND p.project_id=?2 "
    "AND (?3='[]' OR NOT EXISTS(SELECT 1 FROM json_each(?3) q WHERE NOT EXISTS("
    "SELECT 1 FROM json_each(p.labels) l WHERE l.value=q.value)))";

// What a hit shows, read for the answered hits only (its version's number is the current versions').
constexpr std::string_view kHitSql =
    "SELECT p.text,p.locator,s.source_sha FROM project_record_passages p "
    "JOIN project_record_sources s ON s.version_id=p.version_id WHERE p.id=?1";

// The project's current versions (id, created_at, version), each with whether the pipeline indexed it.
struct CurrentVersion {
  std::string id, created_at;
  std::int64_t version = 0;
  bool indexed = false;
};
Result<std::vector<CurrentVersion>> current_versions(Connection& conn, std::string_view project_id,
                                                     std::string_view pipeline) {
  // Only rows written under this pipeline count. A version indexed under another value is reported
  // as not indexed, which makes preparation take it up again.
  const auto indexed = TRY(conn.query_all<std::string>(kIndexedSql, project_id, pipeline));
  const std::set<std::string, std::less<>> indexed_ids(indexed.begin(), indexed.end());
  std::vector<CurrentVersion> out;
  for (auto& [id, created_at, version] : TRY(ite::current_versions(conn, project_id))) {
    // Looked up before the next line moves the id away.
    const bool done = indexed_ids.contains(id);
    out.push_back(CurrentVersion{std::move(id), std::move(created_at), version, done});
  }
  return out;
}

// The refusals raised in this file share this one error, so a caller cannot tell an unknown
// version from one that no longer matches its source.
AppError inconsistent() { return AppError::validation(kInconsistentMessage); }

// Starts from an explicit array so that an empty list is written "[]" and not null: kMatchesSql
// compares its labels with exactly that text to skip the filter.
Json text_list(const auto& texts) {
  Json list = Json::array();
  for (const auto& t : texts) list.push_back(std::string(t));
  return list;
}

// An object whose members are all texts, as a map in ascending key order.
std::optional<std::map<std::string, std::string>> inputs_from_value(const Json* value) {
  // A null pointer is accepted so that a member_at lookup which found nothing can be passed
  // straight in. One member that is not a text refuses the whole object.
  if (value == nullptr || !value->is_object()) return std::nullopt;
  std::map<std::string, std::string> inputs;
  for (const auto& [key, member] : value->items()) {
    if (!member.is_string()) return std::nullopt;
    inputs.emplace(key, member.get<std::string>());
  }
  return inputs;
}

// The inputs and the result (null when missing) of a frozen version document.
Result<std::pair<std::map<std::string, std::string>, Json>> document_fields(const Json& document) {
  auto inputs = inputs_from_value(member_at(document, {"payload", "data", "inputs"}));
  if (!inputs) return fail(inconsistent());
  const Json* result = member_at(document, {"payload", "data", "result"});
  return std::pair{std::move(*inputs), result ? *result : Json(nullptr)};
}

// Indexing and proof building both cut their passages here, with the same fixed title, so the two
// work from the same fields.
Result<std::vector<::qv::knowledge::FieldPassage>> passages_of(const std::map<std::string, std::string>& inputs,
                                                         const Json& result) {
  auto passages = ::qv::knowledge::check_archived_field(kVersionTitle, inputs, result);
  if (!passages) return fail(inconsistent());
  return std::move(*passages);
}

// The bound central organisation, or "local".
Result<std::string> organization_id(Connection& conn) {
  // The value enters both the passage ids and the scope of the proofs, which is why both take it
  // from here.
  auto binding = TRY(database::profile_binding(conn));
  return binding ? std::move(binding->organization_id) : std::string("local");
}

// Replaces the index rows of one version, inside the caller's transaction.
Status index_version(Connection& conn, std::string_view project_id, std::string_view organization,
                     const std::string& version_id) {
  const Json document = TRY(load_frozen_ite_version(conn, project_id, version_id));
  const std::string payload = json::to_text(document);
  // The hash covers the exact serialized text, and project_record_version later compares that text
  // byte for byte. A change in how documents are built or serialized makes the versions already
  // indexed fail that comparison.
  const std::string source_sha = qv::sha256_hex(payload);
  auto [inputs, result] = TRY(document_fields(document));
  const auto passages = TRY(passages_of(inputs, result));

  // The full-text rows go first because they are found through the passages; deleting the passages
  // first would leave them behind with nothing pointing to them.
  TRY(conn.execute(
      "DELETE FROM project_record_fts WHERE id IN(SELECT id FROM project_record_passages WHERE version_id=?1)",
      version_id));
  TRY(conn.execute("DELETE FROM project_record_passages WHERE version_id=?1", version_id));
  // There is one source row per version. Indexing again under a new kPipeline overwrites it, so
  // the version stops counting as indexed under the former value.
  TRY(conn.execute(
      "INSERT INTO project_record_sources(version_id,project_id,source_sha,pipeline,payload) VALUES(?1,?2,?3,?4,?5) "
      "ON CONFLICT(version_id) DO UPDATE SET source_sha=excluded.source_sha,pipeline=excluded.pipeline,"
      "payload=excluded.payload",
      version_id, project_id, source_sha, kPipeline, payload));
  for (const auto& passage : passages) {
    // The id is derived from the source hash, the locator and the text along with the pipeline,
    // organisation, project and version, not from a counter.
    const std::string id = ::qv::knowledge::record_passage_id(kPipeline, organization, project_id, version_id, source_sha,
                                                        passage.locator, passage.text);
    // All the tokens of the passage are kept as a JSON array. The search later requires the
    // code-like tokens of a query to be among them.
    const std::string labels = json::to_text(text_list(::qv::knowledge::tokenize_search_text(passage.text)));
    // No other insert may come between this one and the next, which takes its rowid from
    // last_insert_rowid().
    TRY(conn.execute(
        "INSERT INTO project_record_passages(id,version_id,project_id,locator,text,labels) VALUES(?1,?2,?3,?4,?5,?6)",
        id, version_id, project_id, passage.locator, passage.text, labels));
    // The index row takes its passage's rowid: the search reaches the passage without reading the index row.
    TRY(conn.execute("INSERT INTO project_record_fts(rowid,id,project_id,text) VALUES(?1,?2,?3,?4)",
                     conn.last_insert_rowid(), id, project_id, passage.text));
  }
  return {};
}

// Tells a reference or a polarity from an ordinary word: a digit anywhere, or a final plus or
// minus, is enough. "q4", "30ma" and "l+" qualify, "tableau" does not. plan_search makes such
// tokens mandatory.
bool is_code_like(std::string_view token) {
  // Settled first because back() on an empty view is undefined.
  if (token.empty()) return false;
  if (token.back() == '+' || token.back() == '-') return true;
  for (char c : token)
    if (c >= '0' && c <= '9') return true;
  return false;
}

}  // namespace

// Rebuilds a version as a document shaped like a sheet state. It depends only on the version's row
// and the two ids, and nlohmann::json keeps members sorted by key, so an unchanged row gives the
// same text each time; indexing and verification both count on this.
Result<Json> load_frozen_ite_version(Connection& conn, std::string_view project_id, std::string_view version_id) {
  // The JSON columns are read as bytes so that text which is not UTF-8 is refused as inconsistent.
  auto row = TRY(ite::project_version_row(conn, project_id, version_id));
  if (!row) return fail(inconsistent());
  auto& [sheet_id, version, input_bytes, result_bytes, created_by, created_at] = *row;
  // SQLite may hold a value of another type in the column. The std::get at the end of the function
  // relies on this check.
  if (!std::holds_alternative<std::int64_t>(version)) return fail(inconsistent());
  // The bound is on the two texts together and is applied before either is parsed.
  if (input_bytes.size() + result_bytes.size() > kVersionSourceMaxBytes) return fail(inconsistent());

  auto as_text = [](const database::Blob& b) {
    // The view borrows the bytes of the row, which lives until the function returns.
    return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
  };
  auto input = json::parse(as_text(input_bytes));
  if (!input) return fail(inconsistent());
  auto inputs = inputs_from_value(&*input);
  if (!inputs) return fail(inconsistent());
  // The inputs must name the very project the version was asked for. A sheet whose row says
  // project A while its frozen inputs say B is refused, even though the query found it.
  auto project = inputs->find("projectId");
  if (project == inputs->end() || project->second != project_id) return fail(inconsistent());
  auto result = json::parse(as_text(result_bytes));
  if (!result) return fail(inconsistent());

  Json version_info = Json::object();
  version_info["createdAt"] = created_at;
  version_info["id"] = std::string(version_id);
  Json data = Json::object();
  data["inputs"] = std::move(*input);
  data["result"] = std::move(*result);
  // The fixed title is used and not the sheet's own, so renaming a sheet changes neither the
  // document nor its hash.
  data["title"] = std::string(kVersionTitle);
  data["version"] = std::move(version_info);
  Json payload = Json::object();
  payload["data"] = std::move(data);
  payload["kind"] = "sheet";

  Json document = Json::object();
  document["authorId"] = created_by;
  document["authorName"] = created_by;
  document["entityId"] = sheet_id;
  document["payload"] = std::move(payload);
  document["projectId"] = std::string(project_id);
  document["revision"] = std::get<std::int64_t>(version);
  return document;
}

// Counts current versions only. With three frozen sheets, all indexed, the answer is 3 of 3;
// freezing a new version of one of them makes it 2 of 3 until that version is prepared.
Result<Coverage> project_records_coverage(Connection& conn, std::string_view project_id) {
  Coverage coverage;
  for (const CurrentVersion& v : TRY(current_versions(conn, project_id, kPipeline))) {
    ++coverage.total;
    if (v.indexed) ++coverage.indexed;
  }
  return coverage;
}

// A call indexes at most two versions and reports what is left, so the caller repeats it until
// "done". Five versions to index take three calls, with 3, 1 and then 0 remaining.
Result<Json> prepare_project_records(Connection& conn, std::string_view project_id, const Clock& clock) {
  // All the listed versions are indexed, or none: the transaction rolls back on any early return.
  auto tx = TRY(conn.transaction());
  const std::string organization = TRY(organization_id(conn));
  // The first two versions not indexed, by id.
  std::vector<std::string> listed;
  for (CurrentVersion& v : TRY(current_versions(conn, project_id, kPipeline)))
    if (!v.indexed && listed.size() < 2) listed.push_back(std::move(v.id));
  for (const std::string& version_id : listed) TRY(index_version(conn, project_id, organization, version_id));
  // Access is checked after the indexing but before the commit, so a refusal at this point also
  // undoes the rows just written.
  TRY(guards::require_project_access(conn, project_id, clock));
  // Read on the same connection inside the transaction, so the versions just indexed are already
  // counted.
  const Coverage coverage = TRY(project_records_coverage(conn, project_id));
  TRY(tx.commit());

  Json answer = Json::object();
  // A project without frozen versions is done at once, 0 being equal to 0.
  answer["done"] = coverage.total == coverage.indexed;
  answer["pipeline"] = std::string(kPipeline);
  answer["prepared"] = static_cast<std::int64_t>(listed.size());
  answer["remaining"] = coverage.total - coverage.indexed;
  return answer;
}

// Turns a query into a wide full-text expression and a strict list of labels. If the check yields
// "tableau" and "q4" both as words and as tokens, the expression is "tableau" OR "q4" and the
// labels are ["q4"]: a passage may match on either word but must hold q4.
Result<SearchPlan> plan_search(std::string_view query) {
  auto checked = ::qv::knowledge::check_search_text(query);
  if (!checked) return fail(inconsistent());
  SearchPlan plan;
  for (const std::string& word : checked->words) {
    if (!plan.expression.empty()) plan.expression += " OR ";
    // A word holds only letters and digits; a quotation mark would still be doubled, never end the string.
    plan.expression += '"';
    for (char c : word) {
      if (c == '"') plan.expression += '"';
      plan.expression += c;
    }
    plan.expression += '"';
  }
  std::vector<std::string> labels;
  // Ordinary words are left out of the labels, so a query without any code-like token gets "[]"
  // and is not filtered.
  for (const std::string& token : checked->tokens)
    if (is_code_like(token)) labels.push_back(token);
  plan.labels = json::to_text(text_list(labels));
  return plan;
}

Result<Json> search_project_records(Connection& conn, std::string_view project_id, std::string_view query,
                                    const Clock&) {
  // Planned before the snapshot is opened, so a refused query starts no transaction.
  const SearchPlan plan = TRY(plan_search(query));
  // One snapshot covers the versions, the matches and the hit details, so a passage found by the
  // first query is still there when it is read by id.
  auto snapshot = TRY(conn.read_transaction());

  // The current versions: the coverage, and the date of each indexed one.
  const auto versions = TRY(current_versions(conn, project_id, kPipeline));
  Coverage coverage;
  // The keys and pointers refer to elements of versions, which must stay alive and unchanged until
  // the rows are built.
  std::unordered_map<std::string_view, const CurrentVersion*> indexed_versions;
  for (const CurrentVersion& v : versions) {
    ++coverage.total;
    if (!v.indexed) continue;
    ++coverage.indexed;
    indexed_versions.emplace(v.id, &v);
  }

  // Every match of a current indexed version, then the newest first (the passage id breaks ties), one more
  // than answered to tell whether there are more.
  struct Candidate {
    // Also a view into versions; it is copied to a string only for the candidates that are kept.
    std::string_view created_at;
    std::string id;
    std::string version_id;
    std::int64_t revision = 0;
  };
  auto matches = TRY((conn.query_all<std::string, std::string>(kMatchesSql, plan.expression, project_id, plan.labels)));
  std::vector<Candidate> candidates;
  candidates.reserve(matches.size());
  for (auto& [id, version_id] : matches) {
    // The index keeps the passages of superseded versions, and the SQL does not filter them. They
    // are dropped here, as are those of versions that do not count as indexed.
    auto found = indexed_versions.find(version_id);
    if (found == indexed_versions.end()) continue;
    candidates.push_back(Candidate{found->second->created_at, std::move(id), std::move(version_id),
                                   found->second->version});
  }
  const std::size_t kept = std::min(candidates.size(), kSearchHits + 1);
  // Only the first "kept" places are put in order; the rest is left in no particular order and cut
  // off just below.
  std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(kept), candidates.end(),
                    [](const Candidate& a, const Candidate& b) {
                      // The dates are compared as text, which gives their order in time as long as
                      // they share one format and one offset. The id then makes the order total,
                      // so the same data gives the same list.
                      if (a.created_at != b.created_at) return a.created_at > b.created_at;
                      return a.id < b.id;
                    });
  candidates.resize(kept);

  using Row = std::tuple<std::string, std::string, std::string, std::string, std::int64_t, std::string, std::string>;
  std::vector<Row> rows;
  rows.reserve(kept);
  for (std::size_t i = 0; i < kept; ++i) {
    Candidate& c = candidates[i];
    auto [text, locator, source_sha] = TRY((conn.query_row<std::string, std::string, std::string>(kHitSql, c.id)));
    rows.emplace_back(std::move(c.id), std::move(text), std::move(locator), std::move(c.version_id), c.revision,
                      std::string(c.created_at), std::move(source_sha));
  }
  // The rows own their strings by now, so the answer can be built after the snapshot is closed.
  TRY(snapshot.commit());

  const std::string pipeline_prefix = std::string(kPipeline) + ":";
  Json items = Json::array();
  // The extra row is never shown; it only makes the answer partial below.
  for (std::size_t i = 0; i < rows.size() && i < kSearchHits; ++i) {
    auto& [id, text, locator, version_id, revision, created_at, source_sha] = rows[i];
    Json hit = Json::object();
    hit["createdAt"] = std::move(created_at);
    hit["documentNumber"] = std::string(kVersionTitle);
    // Hashes the pipeline and the source hash together, so it changes when either does. It has to
    // be computed before source_sha is moved into the answer.
    hit["extractionSha"] = qv::sha256_hex(pipeline_prefix + source_sha);
    hit["id"] = std::move(id);
    hit["locator"] = std::move(locator);
    hit["revision"] = revision;
    hit["sourceKind"] = "localVersion";
    hit["sourceSha"] = std::move(source_sha);
    hit["text"] = std::move(text);
    hit["versionId"] = std::move(version_id);
    items.push_back(std::move(hit));
  }
  Json answer = Json::object();
  answer["indexedArchives"] = coverage.indexed;
  answer["items"] = std::move(items);
  answer["limitations"] = text_list(kSearchLimitations);
  // Partial for either of two reasons: more matches than are shown, or current versions not yet
  // indexed. With 2 of 3 versions indexed, even a search without hits is partial.
  answer["partial"] = rows.size() > kSearchHits || coverage.total != coverage.indexed;
  answer["pipeline"] = std::string(kPipeline);
  answer["totalArchives"] = coverage.total;
  return answer;
}

// Opens one indexed version with its proofs. It need not be the current one: a superseded version
// still opens while its source row carries this pipeline and its sheet is live.
Result<Json> project_record_version(Connection& conn, std::string_view project_id, std::string_view version_id,
                                    const Clock&) {
  auto source = TRY((conn.query_optional<std::string, std::string>(
      "SELECT source_sha,payload FROM project_record_sources WHERE project_id=?1 AND version_id=?2 AND pipeline=?3",
      project_id, version_id, kPipeline)));
  if (!source) return fail(inconsistent());
  const auto& [source_sha, payload] = *source;
  // The stored source must still be exactly the version as it reads now.
  if (qv::sha256_hex(payload) != source_sha) return fail(inconsistent());
  // The first check compared the stored payload with its own hash; this one compares it with the
  // version's row, so a change on either side is refused.
  Json document = TRY(load_frozen_ite_version(conn, project_id, version_id));
  if (json::to_text(document) != payload) return fail(inconsistent());
  auto [inputs, result] = TRY(document_fields(document));
  const std::string organization = TRY(organization_id(conn));

  const Json* created_at = member_at(document, {"payload", "data", "version", "createdAt"});
  if (created_at == nullptr || !created_at->is_string()) return fail(inconsistent());
  auto frozen_at = time::parse_rfc3339_seconds(created_at->get<std::string>());
  const Json* revision = member_at(document, {"revision"});
  // is_number_integer() is also true for unsigned values, hence the separate bound: a number above
  // INT64_MAX would not survive the conversion to a signed one below.
  if (!frozen_at || revision == nullptr || !revision->is_number_integer() ||
      (revision->is_number_unsigned() && revision->get<std::uint64_t>() > INT64_MAX))
    return fail(inconsistent());

  // The passages are cut again from the verified document and not read from the index tables, so
  // the proofs do not depend on the stored passages.
  auto passages = TRY(passages_of(inputs, result));
  ::qv::knowledge::RecordSource record{std::string(version_id), source_sha, std::string(kPipeline),
                                 ::qv::knowledge::Scope::project_scope(organization, std::string(project_id)),
                                 revision->get<std::int64_t>(), *frozen_at};
  auto proofs = ::qv::knowledge::validate_field_location(record, std::move(passages));
  if (!proofs) return fail(inconsistent());

  Json links = Json::array();
  auto installation = inputs.find("installationId");
  if (installation != inputs.end() && !installation->second.empty()) {
    // An installation the registry does not return just gives no link, and the version still
    // opens. Fields that are returned but do not parse refuse the whole answer.
    auto fields = TRY(projects::installation_fields_text(conn, project_id, installation->second));
    if (fields) {
      auto parsed = json::parse(*fields);
      if (!parsed) return fail(inconsistent());
      Json link = Json::object();
      link["id"] = installation->second;
      link["kind"] = "installation";
      link["locator"] = "/inputs/installationId";
      link["record"] = Json::object({{"fields", std::move(*parsed)}});
      link["status"] = "documentary";
      links.push_back(std::move(link));
    }
  }

  Json proof_values = Json::object();
  for (const auto& [id, proof] : *proofs) proof_values[id] = ::qv::knowledge::proof_to_json(proof);
  Json answer = Json::object();
  answer["historical"] = true;
  answer["limitations"] = text_list(kVersionLimitations);
  answer["links"] = std::move(links);
  answer["pipeline"] = std::string(kPipeline);
  answer["proofs"] = std::move(proof_values);
  answer["sourceSha"] = source_sha;
  // Moved only now because created_at and revision point into the document.
  answer["state"] = std::move(document);
  answer["versionId"] = std::string(version_id);
  return answer;
}

// Entry point of the three actions. The guard scope lives until the function returns, so the
// chosen action runs entirely under it.
Result<Json> project_knowledge_records(AppState& state, std::string_view project_id, std::string_view action,
                                       const std::optional<std::string>& query,
                                       const std::optional<std::string>& version_id) {
  // Read-only actions pass the write guard too: no search sees a version half indexed.
  auto scope = TRY(guards::enter(state));
  const bool prepare = action == "prepare";
  // A search without a query, like a version request without an id, is treated as an unknown
  // action and refused before the project is checked. An empty query does count as given and is
  // left to plan_search.
  const bool search = action == "search" && query.has_value();
  const bool version = action == "version" && version_id.has_value();
  if (!prepare && !search && !version) return fail(inconsistent());
  // The project is gated before any of the three actions reads or writes its records.
  TRY(scope.gate(project_id));
  Connection* conn = &scope.conn();
  const Clock& clock = scope.clock();
  if (prepare) return prepare_project_records(*conn, project_id, clock);
  if (search) return search_project_records(*conn, project_id, *query, clock);
  return project_record_version(*conn, project_id, *version_id, clock);
}

}  // namespace qv::commands::knowledge
