/*
 * Turns the objects of one plan into search hits, in array order. The plan's identity and state,
 * the query and the object count are checked before any object is read. Each object then gets its
 * text, which must pass a word test and a token test to become an item. A refusal on the way drops
 * the items already gathered, while a full list comes back early, marked as truncated.
 */
#include "knowledge/geo_fields.hpp"

#include <algorithm>

#include "domain/encoding.hpp"
#include "domain/json/member.hpp"
#include "knowledge/text_rules.hpp"

namespace qv::knowledge {
namespace {

using nlohmann::json;

using ::qv::json::member;

// Only a JSON true counts: a missing member, null, 1 or "true" all read as false.
bool is_true(const json* v) { return v && v->is_boolean() && v->get<bool>(); }
bool text_equals(const json* v, std::string_view text) {
  return v && v->is_string() && v->get_ref<const std::string&>() == text;
}
json copy_or_null(const json* v) { return v ? *v : json(nullptr); }

// "label · axis · pk", the string values only.
std::string documentary_text(const json& object) {
  // With label "PN 4", no axis and pk "12+300" the text is "PN 4 · 12+300". The flag, not
  // out.empty(), decides on the separator, so an empty label still counts as a first part.
  std::string out;
  bool first = true;
  for (std::string_view key : {"label", "axis", "pk"}) {
    const json* v = member(object, key);
    if (!v || !v->is_string()) continue;
    if (!first) out += " \u00b7 ";
    out += v->get_ref<const std::string&>();
    first = false;
  }
  return out;
}

}  // namespace

KnowledgeResult<GeoFields> geo_documentary_fields(const json& plan, std::string_view project_id,
                                                  std::string_view plan_id, std::string_view source_sha,
                                                  std::string_view query) {
  const json* schema = member(plan, "schema");
  // The integer test comes first because 1.0 would compare equal to 1.
  if (!schema || !schema->is_number_integer() || *schema != 1 || !text_equals(member(plan, "projectId"), project_id) ||
      !text_equals(member(plan, "id"), plan_id) || is_true(member(plan, "deleted")) ||
      is_true(member(plan, "archived"))) {
    return refuse(KnowledgeError::invalid(kPlanOutOfScopeMessage));
  }
  auto query_checked = check_search_text(query);
  if (!query_checked) return refuse(std::move(query_checked.error()));
  const SearchQuery& checked = *query_checked;
  const json* objects = member(plan, "objects");
  if (!objects || !objects->is_array() || objects->size() > kGeoFieldsMaxObjects) {
    return refuse(KnowledgeError::invalid(""));
  }
  // The source digest is part of each id, so the same object gets another id once the plan's
  // stored text changes.
  const std::string prefix = std::string(project_id) + ":" + std::string(plan_id) + ":" + std::string(source_sha) + ":";
  const std::string extraction = sha256_hex(std::string(kGeoFieldsPipeline) + ":" + std::string(source_sha));
  GeoFields out;
  for (std::size_t i = 0; i < objects->size(); ++i) {
    const json& object = (*objects)[i];
    const std::string text = documentary_text(object);
    // Tested before matching, so one oversized object refuses the whole call even if the query
    // would not have hit it.
    if (text.size() > kGeoFieldsMaxTextBytes) return refuse(KnowledgeError::invalid(""));
    const auto words = word_set(text);
    // One shared word is enough here, but every query token must be found below. With no query
    // words any_of is false and nothing is a hit.
    const bool some_word = std::any_of(checked.words.begin(), checked.words.end(),
                                       [&](const std::string& w) { return words.contains(w); });
    if (!some_word) continue;
    const auto tokens = tokenize_search_text(text);
    const bool every_token = std::all_of(checked.tokens.begin(), checked.tokens.end(),
                                         [&](const std::string& t) { return tokens.contains(t); });
    if (!every_token) continue;
    // Reached only by a further hit, so exactly 20 hits leave truncated false. Objects after the
    // 21st hit are not examined, not even for size.
    if (out.items.size() == kGeoFieldsMaxItems) {
      out.truncated = true;
      return out;
    }
    // The index counts all objects, not hits: the third object is "/objects/2".
    const std::string locator = "/objects/" + std::to_string(i);
    json item = {{"id", sha256_hex(prefix + locator)},
                 {"geoPlanId", plan_id},
                 {"geoObjectId", copy_or_null(member(object, "id"))},
                 {"text", text},
                 {"sourceKind", "geoPlan"},
                 {"documentNumber", copy_or_null(member(plan, "name"))},
                 {"revision", copy_or_null(member(plan, "revision"))},
                 {"createdAt", copy_or_null(member(plan, "updatedAt"))},
                 {"sourceSha", source_sha},
                 {"extractionSha", extraction},
                 {"locator", locator},
                 {"decision", copy_or_null(member(object, "decision"))}};
    out.items.push_back(std::move(item));
  }
  return out;
}

}  // namespace qv::knowledge
