// The local side of the procedure library: the catalogue listing, the local search, cached figures, and the
// session services that the long operations share.

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "cloud/platform_call.hpp"
#include "commands/procedure/procedure.hpp"
#include "database/procedure_cache/cache.hpp"
#include "database/procedure_cache/search_index.hpp"
#include "domain/encoding.hpp"
#include "domain/text.hpp"
#include "guards/project_access.hpp"
#include "guards/scope.hpp"
#include "platform/peers.hpp"
#include "knowledge/text_rules.hpp"
#include "reference_protocol/procedure/manifest.hpp"
#include "reference_protocol/rfc3339.hpp"
#include "reference_protocol/signed_envelope.hpp"

namespace qv::commands::procedure {
namespace {

using nlohmann::json;
namespace cache = database::procedure_cache;

// Serves the catalogue, the search and the figures from the local database, and holds the session
// checks used by the long operations. A search works from a plan of the published items, shared
// between calls and rebuilt when the search stamp changes. Kept revisions are matched through
// their indexed blocks, the others by reading their whole document; both feed one list of hits, of
// which the best are returned. Local entry points go through the "procedures" library guard before
// they read.
constexpr std::size_t kMaxQueryBytes = 2000;
constexpr std::size_t kMaxHits = 5;

json member_or_null(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? json(nullptr) : *it;
}

// The pointer leads into the object given, so that object must outlive it. Absent and non-text
// members both give null.
const std::string* text_at(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// A hit of the search, ranked by the terms it holds, then in catalogue order, then in section and block order.
struct Hit {
  std::size_t score = 0;
  std::size_t item = 0;
  // For a document read whole, the block's index in it. For a kept revision, the position given by
  // the index, which later fetches the hit's content.
  std::int64_t position = 0;
  std::optional<json> value;  // none: kept with the cached revision, read once it is among the first
};

// A revision the search reads from what is kept of it, at one place of the catalogue.
struct KeptItem {
  std::size_t item = 0;
  bool reference_is_term = false;
};

// What the search reads of the stored catalogue and of what is kept of the revisions: the same until either
// changes, when the search stamp changes too.
struct SearchPlan {
  struct Entry {
    // kNoId and kUnreadable make the search fail when it reaches them, kKept is answered from the
    // index, and kWhole, the default, has the stored document read.
    enum class Kind { kNoId, kUnreadable, kKept, kWhole };
    Kind kind = Kind::kWhole;
    std::size_t item = 0;
    // Set for kKept entries only, like the reference and the effective time.
    std::int64_t key = 0;
    std::string reference;
    std::optional<reference_protocol::Instant> effective;  // none: never in force
    std::string id;
  };
  json checked;
  // False when the catalogue holds no array of items; a search with terms then fails, while one
  // without terms still answers.
  bool items_listed = false;
  std::vector<Entry> entries;  // the published items, in catalogue order
};

// Faulty items are recorded in the plan instead of failing here. The search decides what they
// mean, so a query without terms succeeds whatever the items hold.
Result<std::shared_ptr<const SearchPlan>> build_search_plan(database::Connection& conn) {
  const json catalogue = TRY(cache::read_procedure_catalog(conn));
  const auto revisions = TRY(cache::indexed_revisions(conn));
  auto plan = std::make_shared<SearchPlan>();
  plan->checked = member_or_null(catalogue, "checkedAt");
  const json items = member_or_null(catalogue, "items");
  plan->items_listed = items.is_array();
  if (!plan->items_listed) return plan;
  using Kind = SearchPlan::Entry::Kind;
  for (std::size_t n = 0; n < items.size(); ++n) {
    const std::string* state_text = text_at(items[n], "state");
    // Items with a missing or unknown state are passed over like those in another state, before
    // their identifier is looked at.
    if (!state_text || proc::revision_state(*state_text) != proc::RevisionState::kPublished) continue;
    SearchPlan::Entry entry;
    entry.item = n;
    const std::string* id = text_at(items[n], "id");
    if (!id) {
      entry.kind = Kind::kNoId;
      plan->entries.push_back(std::move(entry));
      continue;
    }
    entry.id = *id;
    const auto indexed = revisions.find(*id);
    if (indexed != revisions.end() && indexed->second.mode == cache::IndexedRevision::Mode::kUnreadable) {
      entry.kind = Kind::kUnreadable;
    } else if (indexed != revisions.end() && indexed->second.mode == cache::IndexedRevision::Mode::kKept) {
      entry.kind = Kind::kKept;
      entry.key = indexed->second.key;
      entry.reference = indexed->second.reference;
      // A missing or unparsable time leaves the field empty, and the search then leaves the
      // revision out.
      if (indexed->second.effective_at)
        if (auto at = reference_protocol::parse_rfc3339(*indexed->second.effective_at)) entry.effective = *at;
    }
    plan->entries.push_back(std::move(entry));
  }
  return plan;
}

// Keeps the last plan for the whole process. Callers receive a shared pointer to a constant plan,
// so one replaced by another thread lives on for the searches still using it.
Result<std::shared_ptr<const SearchPlan>> search_plan(database::Connection& conn) {
  static std::mutex mutex;
  static database::Blob last_stamp;
  static std::shared_ptr<const SearchPlan> last_plan;
  // Read before the plan is built. If the data changes in between, the plan is filed under the
  // older stamp, and the next call sees a different stamp and builds again; the opposite order
  // could keep an outdated plan.
  const database::Blob stamp = TRY(cache::procedure_search_stamp(conn));
  {
    std::lock_guard lock(mutex);
    if (last_plan && last_stamp == stamp) return last_plan;
  }
  // Built without the lock, so a slow build does not hold up other searches. Two threads may build
  // at the same time; the last to finish leaves its plan.
  std::shared_ptr<const SearchPlan> plan = TRY(build_search_plan(conn));
  std::lock_guard lock(mutex);
  last_stamp = stamp;
  last_plan = plan;
  return plan;
}

}  // namespace

// A clock in the settings takes precedence over that of the process.
std::int64_t now_seconds(const Settings& settings, AppState& state) {
  return (settings.clock ? *settings.clock : state.process.clock()).unix_seconds();
}

Settings default_settings() { return Settings{platform::catalog_key_pem(platform::default_peer_settings()), {}, nullptr}; }

// The key pairs the user with the session generation. It is taken before a long operation and
// handed to ensure_session_unchanged afterwards.
Result<SessionKey> capture_procedure_session(App& app) {
  auto scope = TRY(guards::enter(*app.state, {.library = "procedures"}));
  SessionUser user = scope.user();
  return SessionKey{user.id, cloud::session_generation()};
}

// Capturing again also repeats the access check, so lost access to the library fails here too. The
// same user under another generation is refused as well.
Status ensure_session_unchanged(App& app, const SessionKey& key) {
  SessionKey now = TRY(capture_procedure_session(app));
  if (now.user_id != key.user_id || cloud::session_generation() != key.generation)
    return fail(proc::invalid_procedure_package_error());
  return {};
}

// Only Session and Validation errors are looked at; other kinds keep their meaning. The message
// decides, in lower case: "Connexion interrompue" becomes the offline error. The markers are
// therefore tied to the wording of those messages.
AppError map_procedure_offline_error(AppError error) {
  if (error.kind() != ErrorKind::Session && error.kind() != ErrorKind::Validation) return error;
  const std::string lower = ::qv::knowledge::to_lower(error.message());
  for (std::string_view marker :
       {"hors ligne", "connexion interrompue", "serveur indisponible", "réseau", "serveur documentaire impossible"})
    if (lower.find(marker) != std::string::npos) return proc::offline_procedure_error();
  return error;
}

// Adds the pin and the availability to every item of the stored catalogue. With no catalogue
// stored, the answer is an object whose "items" is null. One item without procedure or revision
// identifier fails the whole listing.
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

// Collects hits in two ways, then ranks them together. Published entries are first sorted out by
// kind and effective time; whole documents are searched on the spot, and kept revisions are
// gathered for a single pass over the indexed blocks.
Result<json> procedure_search(AppState& state, std::string_view query, const Settings& settings) {
  if (query.size() > kMaxQueryBytes) return fail(proc::invalid_procedure_package_error());
  auto scope = TRY(guards::enter(state, {.library = "procedures"}));
  database::Connection& conn = scope.conn();
  const auto plan = TRY(search_plan(conn));
  const std::vector<std::string> terms = cache::procedure_search_terms(query);
  // Comes before the check of the items, so an empty query gets an empty list even from an
  // unusable catalogue.
  if (terms.empty()) return json{{"checkedAt", plan->checked}, {"items", json::array()}};
  if (!plan->items_listed) return fail(proc::invalid_procedure_package_error());

  const reference_protocol::Instant now{now_seconds(settings, state), 0};
  auto is_term = [&](const std::string& reference) {
    return std::find(terms.begin(), terms.end(), reference) != terms.end();
  };
  using Kind = SearchPlan::Entry::Kind;
  std::vector<Hit> hits;
  // Several catalogue places may share one revision key, hence a list: a block found once gives a
  // hit for each place.
  std::map<std::int64_t, std::vector<KeptItem>> kept;  // by revision key
  for (const SearchPlan::Entry& entry : plan->entries) {
    // A faulty entry ends the search with an error, even when earlier entries already gave hits.
    if (entry.kind == Kind::kNoId) return fail(proc::invalid_procedure_package_error());
    if (entry.kind == Kind::kUnreadable) return fail(proc::invalid_local_copy_error());
    if (entry.kind == Kind::kKept) {
      // A revision is in force from its effective second on: one effective exactly now is
      // searched, one effective a second later is not.
      if (entry.effective && !(*entry.effective > now))
        kept[entry.key].push_back({entry.item, is_term(entry.reference)});
      continue;
    }
    // Nothing kept of it yet: the stored document is read whole.
    auto document = TRY(cache::read_cached_procedure_document(conn, entry.id));
    // A published revision without a local document gives no hit and no error.
    if (!document || !document->effective_at) continue;
    auto effective = reference_protocol::parse_rfc3339(*document->effective_at);
    if (!effective || *effective > now) continue;
    const bool reference_is_term = is_term(cache::lower_reference(*document));
    auto blocks = cache::searchable_blocks(*document);
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      const std::size_t found = cache::terms_found(blocks[b].haystack, terms);
      if (cache::is_search_hit(found, terms.size(), reference_is_term))
        hits.push_back(Hit{found, entry.item, static_cast<std::int64_t>(b), std::move(blocks[b].hit)});
    }
  }
  if (!kept.empty()) {
    // The visit may bring blocks of revisions that are not in force or no longer published; those
    // have no place in the map and are dropped.
    TRY(cache::visit_candidate_blocks(conn, terms, [&](std::int64_t key, std::int64_t position, std::string_view text) {
      auto places = kept.find(key);
      if (places == kept.end()) return;
      const std::size_t found = cache::terms_found(text, terms);
      for (const KeptItem& place : places->second)
        if (cache::is_search_hit(found, terms.size(), place.reference_is_term))
          hits.push_back(Hit{found, place.item, position, std::nullopt});
    }));
  }
  // With equal scores the earlier catalogue item wins: score 2 at item 1 comes before score 2 at
  // item 3, and score 3 at item 9 before both.
  auto better = [](const Hit& a, const Hit& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.item != b.item) return a.item < b.item;
    return a.position < b.position;
  };
  const std::size_t shown = std::min(hits.size(), kMaxHits);
  // Only the shown part is put in order: with 12 hits the best 5, with 2 hits both.
  std::partial_sort(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(shown), hits.end(), better);
  // The content of kept hits is read for the shown ones only, in their ranked order.
  std::vector<std::int64_t> kept_positions;
  for (std::size_t i = 0; i < shown; ++i)
    if (!hits[i].value) kept_positions.push_back(hits[i].position);
  std::vector<json> kept_hits;
  if (!kept_positions.empty()) kept_hits = TRY(cache::kept_block_hits(conn, kept_positions));
  json out = json::array();
  // k advances only on hits without a value of their own. For kept, whole, kept, the answer takes
  // kept_hits[0], the hit's own value, then kept_hits[1]. This relies on the kept hits coming back
  // in the order of the positions asked for.
  for (std::size_t i = 0, k = 0; i < shown; ++i)
    out.push_back(hits[i].value ? std::move(*hits[i].value) : std::move(kept_hits[k++]));
  return json{{"checkedAt", plan->checked}, {"items", std::move(out)}};
}

Result<json> procedure_search(AppState& state, std::string_view query) {
  return procedure_search(state, query, default_settings());
}

Result<ByteString> procedure_image(AppState& state, std::string_view revision_id, std::string_view sha256) {
  auto scope = TRY(guards::enter(state, {.library = "procedures"}));
  TRY(cache::find_catalog_item(scope.conn(), revision_id));
  // The join demands that this revision refers to the image; a cached image belonging only to
  // another revision is not found.
  database::Blob bytes = TRY(scope.conn().query_row<database::Blob>(
      "SELECT b.bytes FROM procedure_image_cache b JOIN procedure_image_refs r USING(sha256) WHERE "
      "r.revision_id=?1 AND b.sha256=?2",
      revision_id, sha256));
  // The digest is computed at each read, so stored bytes that no longer match it are refused
  // instead of shown.
  if (qv::sha256_hex(bytes) != sha256) return fail(proc::invalid_procedure_package_error());
  return ByteString::owned(std::move(bytes));
}

}  // namespace qv::commands::procedure
