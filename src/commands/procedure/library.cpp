// The local side of the procedure library: the catalogue listing, the local search, cached figures, and the
// session services that the long operations share.

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "cloud/platform_call.hpp"
#include "commands/procedure/procedure.hpp"
#include "database/procedure_cache/cache.hpp"
#include "domain/encoding.hpp"
#include "domain/text.hpp"
#include "guards/project_access.hpp"
#include "guards/scope.hpp"
#include "knowledge/text_rules.hpp"
#include "reference_protocol/procedure/manifest.hpp"
#include "reference_protocol/rfc3339.hpp"
#include "reference_protocol/signed_envelope.hpp"

namespace qv::commands::procedure {
namespace {

using nlohmann::json;
namespace cache = database::procedure_cache;

constexpr std::size_t kMaxQueryBytes = 2000;
constexpr std::size_t kMaxTerms = 20;
constexpr std::size_t kMaxHits = 5;
constexpr std::size_t kMaxConditionPath = 16;

bool stop_word(std::string_view w) {
  static constexpr std::string_view kWords[] = {"les",         "des",         "une",        "sur",
                                                "mode",        "dans",        "pour",       "quel",
                                                "modes",       "quelle",      "cherche",    "recherche",
                                                "operatoire",  "opératoire",  "operatoires", "opératoires"};
  return std::find(std::begin(kWords), std::end(kWords), w) != std::end(kWords);
}

// Lower-cased pieces of the query cut at every character that is neither a letter, a digit nor "-".
std::vector<std::string> search_terms(std::string_view query) {
  const std::string lower = ::qv::knowledge::to_lower(query);
  std::vector<std::string> terms;
  std::string piece;
  auto flush = [&] {
    if (piece.size() >= 3 && !stop_word(piece) && terms.size() < kMaxTerms) terms.push_back(piece);
    piece.clear();
  };
  for (std::size_t i = 0; i < lower.size();) {
    auto d = text::decode_utf8_at(lower, i);
    const std::size_t len = d ? d->length : 1;
    if (d && (d->code == U'-' || ::qv::knowledge::is_alphanumeric(d->code))) {
      piece.append(lower, i, len);
    } else {
      flush();
    }
    i += len;
  }
  flush();
  return terms;
}

json member_or_null(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? json(nullptr) : *it;
}

const std::string* text_at(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

std::int64_t now_seconds(const Settings& settings, AppState& state) {
  return (settings.clock ? *settings.clock : state.process.clock()).unix_seconds();
}

struct Hit {
  json value;
  std::size_t score;
};

// Hits of one cached document, in section and block order.
void search_document(const proc::Document& doc, const std::vector<std::string>& terms, std::vector<Hit>& hits) {
  const std::string reference_lower = ::qv::knowledge::to_lower(doc.reference);
  const std::string head = ::qv::knowledge::to_lower(doc.reference + " " + doc.title);
  bool reference_is_term = std::find(terms.begin(), terms.end(), reference_lower) != terms.end();

  std::vector<const proc::Block*> all;
  std::unordered_map<std::string_view, const proc::Block*> first_with_id;
  for (const auto& s : doc.sections)
    for (const auto& b : s.blocks) {
      all.push_back(&b);
      first_with_id.try_emplace(b.id, &b);
    }

  for (const auto& section : doc.sections) {
    const std::string section_head = head + " " + ::qv::knowledge::to_lower(section.title) + " ";
    for (const auto& block : section.blocks) {
      if (block.review != proc::Review::kVerifie || block.issue) continue;
      const std::string haystack = section_head + ::qv::knowledge::to_lower(block.text);
      std::size_t count = 0;
      for (const auto& t : terms) count += haystack.find(t) != std::string::npos ? 1 : 0;
      if (count == 0) continue;
      if (2 * count < terms.size() && !reference_is_term) continue;

      json path = json::array();
      const proc::Block* current = &block;
      bool kept = true;
      while (current->condition) {
        if (path.size() == kMaxConditionPath) {
          kept = false;
          break;
        }
        auto parent = first_with_id.find(current->condition->block_id);
        if (parent == first_with_id.end()) {
          kept = false;
          break;
        }
        path.push_back("Uniquement si la branche « " + parent->second->text + " » est réalisée avec le choix « " +
                       current->condition->choice + " »");
        current = parent->second;
      }
      if (!kept) continue;

      json hit = json::object();
      hit["blockId"] = block.id;
      hit["graphConditions"] = std::move(path);
      hit["page"] = block.source ? json(block.source->page) : json(nullptr);
      hit["procedureId"] = doc.procedure_id;
      hit["reference"] = doc.reference;
      hit["revisionId"] = doc.revision_id;
      hit["sectionId"] = section.id;
      hit["sourcePdfId"] = doc.source ? json(doc.source->sha256) : json(nullptr);
      hit["text"] = std::string(text::first_chars(block.text, 1400));
      hit["title"] = doc.title;
      hit["version"] = doc.version;
      hits.push_back(Hit{std::move(hit), count});
    }
  }
}

}  // namespace

Settings default_settings() { return Settings{reference_protocol::embedded_catalog_key_pem(), {}, nullptr}; }

Result<SessionKey> capture_procedure_session(App& app) {
  auto scope = TRY(guards::enter(*app.state, {.library = "procedures"}));
  SessionUser user = scope.user();
  return SessionKey{user.id, cloud::session_generation()};
}

Status ensure_session_unchanged(App& app, const SessionKey& key) {
  SessionKey now = TRY(capture_procedure_session(app));
  if (now.user_id != key.user_id || cloud::session_generation() != key.generation)
    return fail(proc::invalid_procedure_package_error());
  return {};
}

AppError map_procedure_offline_error(AppError error) {
  if (error.kind() != ErrorKind::Session && error.kind() != ErrorKind::Validation) return error;
  const std::string lower = ::qv::knowledge::to_lower(error.message());
  for (std::string_view marker :
       {"hors ligne", "connexion interrompue", "serveur indisponible", "réseau", "serveur documentaire impossible"})
    if (lower.find(marker) != std::string::npos) return proc::offline_procedure_error();
  return error;
}

Result<json> procedure_item_state(database::Connection& conn) {
  json catalogue = TRY(cache::read_procedure_catalog(conn));
  if (catalogue.is_null()) catalogue = json::object();
  if (!catalogue.is_object()) return catalogue;
  json& items = catalogue["items"];  // added as null when missing
  if (!items.is_array()) return catalogue;
  for (json& item : items) {
    const json document = member_or_null(item, "document");
    const std::string* procedure_id = text_at(document, "procedureId");
    if (!procedure_id) return fail(proc::invalid_local_copy_error());
    const bool pinned = TRY(cache::procedure_pinned(conn, *procedure_id));
    const std::string* id = text_at(item, "id");
    if (!id) return fail(proc::invalid_local_copy_error());
    const bool available =
        TRY(conn.query_row<bool>("SELECT EXISTS(SELECT 1 FROM procedure_document_cache WHERE id=?1)", *id));
    item["pinned"] = pinned;
    item["available"] = available;
  }
  return catalogue;
}

Result<json> procedure_catalog(AppState& state) {
  auto scope = TRY(guards::enter(state, {.library = "procedures"}));
  return procedure_item_state(scope.conn());
}

Result<json> procedure_search(AppState& state, std::string_view query, const Settings& settings) {
  if (query.size() > kMaxQueryBytes) return fail(proc::invalid_procedure_package_error());
  auto scope = TRY(guards::enter(state, {.library = "procedures"}));
  json catalogue = TRY(cache::read_procedure_catalog(scope.conn()));
  const json checked = member_or_null(catalogue, "checkedAt");
  const std::vector<std::string> terms = search_terms(query);
  if (terms.empty()) return json{{"checkedAt", checked}, {"items", json::array()}};
  const json items = member_or_null(catalogue, "items");
  if (!items.is_array()) return fail(proc::invalid_procedure_package_error());

  const reference_protocol::Instant now{now_seconds(settings, state), 0};
  std::vector<Hit> hits;
  for (const json& item : items) {
    const std::string* state_text = text_at(item, "state");
    if (!state_text || *state_text != "published") continue;
    const std::string* id = text_at(item, "id");
    if (!id) return fail(proc::invalid_procedure_package_error());
    auto document = TRY(cache::read_cached_procedure_document(scope.conn(), *id));
    if (!document || !document->effective_at) continue;
    auto effective = reference_protocol::parse_rfc3339(*document->effective_at);
    if (!effective || *effective > now) continue;
    search_document(*document, terms, hits);
  }
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.score > b.score; });
  json out = json::array();
  for (std::size_t i = 0; i < hits.size() && i < kMaxHits; ++i) out.push_back(std::move(hits[i].value));
  return json{{"checkedAt", checked}, {"items", std::move(out)}};
}

Result<json> procedure_search(AppState& state, std::string_view query) {
  return procedure_search(state, query, default_settings());
}

Result<ByteString> procedure_image(AppState& state, std::string_view revision_id, std::string_view sha256) {
  auto scope = TRY(guards::enter(state, {.library = "procedures"}));
  TRY(cache::find_catalog_item(scope.conn(), revision_id));
  database::Blob bytes = TRY(scope.conn().query_row<database::Blob>(
      "SELECT b.bytes FROM procedure_image_cache b JOIN procedure_image_refs r USING(sha256) WHERE "
      "r.revision_id=?1 AND b.sha256=?2",
      revision_id, sha256));
  if (qv::sha256_hex(bytes) != sha256) return fail(proc::invalid_procedure_package_error());
  return ByteString::owned(std::move(bytes));
}

}  // namespace qv::commands::procedure
