// The assistant's commands: central search, sourced explanation, cancellation, report and glossary.

#include "commands/ostrel/ostrel.hpp"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "cloud/central_session.hpp"
#include "cloud/documentary_client.hpp"
#include "domain/json/json.hpp"
#include "domain/log.hpp"
#include "domain/text.hpp"
#include "guards/guards.hpp"
#include "guards/scope.hpp"
#include "knowledge/proof.hpp"
#include "knowledge/records_json.hpp"
#include "platform/http_client.hpp"
#include "platform/peers.hpp"

namespace qv::commands::ostrel {
namespace kn = qv::knowledge;
using nlohmann::json;

namespace {

// Each command checks the user's right, obtains a platform client from the central session, sends
// JSON and checks the reply before returning it. An explanation goes further: it searches, keeps
// the library passages, asks the local model for a draft and turns to the platform if that gives
// none. Both drafts pass through sanitize_draft, which keeps only citations of passages that were
// handed over. Running explanations sit in a shared registry under their request id, where
// ostrel_cancel finds them and raises the flag that their transfers and ostrel_explain watch.
constexpr std::uint64_t kReplyCap = 4 * 1024 * 1024;
constexpr std::uint64_t kModelReplyCap = 1024 * 1024;
constexpr std::size_t kStatusMaxBytes = 64;

// A running explanation: the flag that stops its transfers, and whether the platform drafts it.
struct Running {
  // Atomic because ostrel_cancel sets it outside the registry's mutex while the explanation may be
  // reading it.
  std::atomic<bool> cancelled{false};
  // Tells ostrel_cancel whether the platform must be informed too, or stopping locally is enough.
  std::atomic<bool> platform{false};
};

// The mutex guards the map, not the flags. Entries are shared pointers, so a cancel that has found
// one may go on using it after the explanation has ended and left the map.
struct Registry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<Running>> running;
};
// A function-local static is built on first use, and C++ makes that safe between threads.
Registry& registry() {
  static Registry r;
  return r;
}

// Registered for the life of one explanation.
class RunningAnswer {
 public:
  // A second explanation with the same id takes over the entry, so a cancel then reaches the newer
  // one.
  explicit RunningAnswer(std::string id) : id_(std::move(id)), state_(std::make_shared<Running>()) {
    std::lock_guard lock(registry().mutex);
    registry().running[id_] = state_;
  }
  ~RunningAnswer() {
    std::lock_guard lock(registry().mutex);
    auto it = registry().running.find(id_);
    // The entry is erased only if it is still this object's own. If A and then B register the same
    // id, the end of A must leave B's entry, or B could no longer be cancelled.
    if (it != registry().running.end() && it->second == state_) registry().running.erase(it);
  }
  Running& state() { return *state_; }

 private:
  std::string id_;
  std::shared_ptr<Running> state_;
};

// The right "knowledge" of the signed-in user (the store is held only for the check).
Status require_knowledge(App& app) {
  if (!app.state) return fail(AppError::storage(std::string(guards::kStoreUnavailableMessage)));
  TRY(guards::enter(*app.state, {.library = "knowledge", .connection = false}));
  return {};
}

// A missing discussion is checked as an empty one, the same value that search later sends.
Result<std::string> checked_question(std::string_view query, const std::optional<kn::Discussion>& discussion) {
  auto text = kn::check_question(query, discussion.value_or(kn::Discussion{}));
  if (!text) return fail(invalid(text.error().message()));
  return std::move(*text);
}

struct Platform {
  cloud::DocumentaryClient client;
  std::string token;
};

// The client keeps the bare `cancel` pointer, so the flag must outlive the Platform.
// ostrel_explain ensures this by declaring its RunningAnswer first, which is therefore destroyed
// last. Without a flag, the exchange cannot be stopped by ostrel_cancel.
Result<Platform> platform_of(App& app, const std::atomic<bool>* cancel = nullptr) {
  const cloud::CentralCredentials central = TRY(cloud::central_session(app));
  Platform p{TRY(cloud::documentary_client(platform::peers_of(app), std::string_view(central.device_proof),
                                           cloud::DocumentaryTimeouts::Standard)),
             central.access_token};
  if (cancel) p.client.options.cancel = cancel;
  return p;
}

Result<std::string> post(const Platform& p, std::string_view path, const json& body) {
  return cloud::documentary_exchange(p.client, "POST", path, std::string_view(p.token), qv::json::to_text(body),
                                     kReplyCap);
}

// Cut at the last character boundary within `max` bytes.
std::string cut_text(std::string text, std::size_t max) {
  if (text.size() <= max) return text;
  // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back to its first
  // byte. For "abé" (4 bytes) and a max of 3, text[3] is the second byte of "é", so end drops to 2
  // and "ab" remains.
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

// Lets through short lowercase words such as "sourced"; capitals, digits, spaces and the empty
// string fail, and sanitize_draft then uses its own value.
bool plain_status(std::string_view s) {
  if (s.empty() || s.size() > kStatusMaxBytes) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || c == '_')) return false;
  return true;
}

json draft_value(const Draft& d) {
  json answer = json::object();
  answer["citations"] = d.citations;
  answer["status"] = d.status;
  answer["text"] = d.text;
  return answer;
}

// The passages given to a generation engine: library passages only (a project's sources stay with it).
std::vector<const json*> library_passages(const json& passages) {
  // The pointers lead into `passages`, which must stay alive and unchanged while they are used.
  std::vector<const json*> out;
  for (const json& p : passages) {
    // at() throws when the member is absent; the passages come from checked_search_reply, which
    // gives each of them a proof and a number.
    auto proof = kn::proof_from_value(p.at("proof"));
    if (proof && proof->scope.library) out.push_back(&p);
  }
  return out;
}

// These are the numbers a draft may cite; sanitize_draft drops all others.
std::vector<std::uint64_t> numbers_of(const std::vector<const json*>& passages) {
  std::vector<std::uint64_t> out;
  for (const json* p : passages) out.push_back(p->at("number").get<std::uint64_t>());
  return out;
}

// The central search of a checked question.
Result<json> search(const Platform& p, const std::string& text, const std::optional<kn::Discussion>& discussion) {
  json body = json::object();
  body["discussion"] = qv::json::to_value(discussion.value_or(kn::Discussion{}));
  body["query"] = text;
  const std::string reply = TRY(post(p, "/ostrel/search", body));
  // The raw reply goes no further than this check, so ostrel_search and ostrel_explain both work
  // on the rebuilt form.
  return checked_search_reply(reply);
}

constexpr std::string_view kModelInstructions =
    "Tu es O.S.T.R.E.L, l’assistant documentaire ferroviaire. Réponds en français, uniquement à partir des passages "
    "numérotés fournis, sans rien ajouter d’autre. Réponds par un objet JSON {\"text\": ta réponse, \"citations\": "
    "[les numéros des passages utilisés]}. Si les passages ne suffisent pas, dis-le et laisse les citations vides.";

// The local language-model server's draft; none when it cannot be had (down, refused, unreadable).
std::optional<Draft> local_draft(App& app, Running& running, const std::string& question,
                                 const std::vector<const json*>& passages, std::string& model) {
  const platform::PeerSettings& peers = platform::peers_of(app);
  auto parts = platform::parse_url(peers.language_model_base);
  // Loopback only: the question and the passages never leave the workstation this way.
  if (!parts || parts->scheme != "http" || !platform::url_allowed(peers.language_model_base)) return std::nullopt;
  // Each passage is written as its number in brackets and its text, for example "[3] ...", so that
  // the numbers the model cites can be matched with those given.
  std::string user = "Question : " + question + "\n\nPassages :";
  for (const json* p : passages)
    user += "\n[" + std::to_string(p->at("number").get<std::uint64_t>()) + "] " +
            p->at("proof").at("text").get<std::string>();
  json body = json::object();
  body["format"] = "json";
  body["messages"] = json::array({json{{"content", std::string(kModelInstructions)}, {"role", "system"}},
                                  json{{"content", user}, {"role", "user"}}});
  body["model"] = peers.language_model_name;
  // Without streaming the answer comes as one body, which the single parse below relies on.
  body["stream"] = false;
  platform::HttpRequest request;
  request.method = "POST";
  request.url = peers.language_model_base + "/api/chat";
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = qv::json::to_text(body);
  platform::HttpOptions options;
  // The short connect limit lets an absent server give way to the platform after about 2 seconds,
  // while the total limit leaves a working one up to 180 seconds to draft.
  options.connect_timeout = std::chrono::seconds(2);
  options.total_timeout = std::chrono::seconds(180);
  options.body_limit = kModelReplyCap;
  options.cancel = &running.cancelled;
  auto reply = platform::http_perform(request, options);
  // A cancelled transfer also ends here as "no draft", so the caller must look at the flag before
  // it turns to the platform.
  if (!reply || reply->status < 200 || reply->status > 299) return std::nullopt;
  auto value = qv::json::parse(reply->body);
  if (!value || !value->is_object()) return std::nullopt;
  const json* content = nullptr;
  if (auto m = value->find("message"); m != value->end() && m->is_object())
    if (auto c = m->find("content"); c != m->end() && c->is_string()) content = &*c;
  if (content == nullptr) return std::nullopt;
  // There are two layers of JSON: the server's reply, and inside message.content a text that is
  // itself the object requested by the instructions. A model that answers in plain prose fails
  // this second parse and gives no draft.
  auto drafted = qv::json::parse(content->get_ref<const std::string&>());
  if (!drafted || !drafted->is_object()) return std::nullopt;
  auto text = drafted->find("text");
  if (text == drafted->end() || !text->is_string()) return std::nullopt;
  auto citations = drafted->find("citations");
  // Set only once the draft is usable; on the earlier returns the caller's string is left as it
  // was.
  model = "local:" + peers.language_model_name;
  // Missing citations count as an empty list, so the text is kept but its status becomes
  // kInsufficientEvidence.
  return sanitize_draft(text->get<std::string>(), citations == drafted->end() ? json::array() : *citations, "sourced",
                        numbers_of(passages));
}

}  // namespace

// Keeps the order in which citations first appear and drops those repeated, not given or not whole
// numbers. With 1, 2 and 4 given, the list [2, 9, 2, "1", 4] becomes [2, 4].
Draft sanitize_draft(std::string text, const json& citations, std::string status,
                     const std::vector<std::uint64_t>& given) {
  Draft d;
  d.text = cut_text(std::move(text), kAnswerTextMaxBytes);
  const std::set<std::uint64_t> allowed(given.begin(), given.end());
  std::set<std::uint64_t> seen;
  if (citations.is_array()) {
    for (const json& c : citations) {
      // A negative number is skipped before the unsigned read, which would turn -1 into a huge
      // value.
      if (!c.is_number_unsigned() && !(c.is_number_integer() && c.get<std::int64_t>() >= 0)) continue;
      const auto n = c.get<std::uint64_t>();
      if (allowed.contains(n) && seen.insert(n).second) d.citations.push_back(n);
    }
  }
  // The absence of valid citations overrides whatever status the engine claimed. With at least
  // one, a status that is not a plain word becomes "sourced".
  d.status = d.citations.empty() ? std::string(kInsufficientEvidence)
                                  : (plain_status(status) ? std::move(status) : std::string("sourced"));
  return d;
}

// Accepts the reply whole or refuses it whole, and builds a new object from the members it knows,
// so others in the reply are not passed on.
Result<json> checked_search_reply(std::string_view body) {
  auto refused = [] { return fail(invalid(kInvalidReplyMessage)); };
  auto value = qv::json::parse(body);
  if (!value || !value->is_object()) return refused();
  auto passages = value->find("passages");
  auto version = value->find("version");
  auto mode = value->find("mode");
  auto coverage = value->find("coverage");
  if (passages == value->end() || !passages->is_array() || passages->size() > kMaxPassages) return refused();
  if (version == value->end() || !version->is_string()) return refused();
  if (mode == value->end() || !mode->is_string() || (*mode != "hybrid" && *mode != "lexical")) return refused();
  // Coverage only has to be present; its type is not checked and it is passed on as received.
  if (coverage == value->end()) return refused();
  json checked = json::array();
  std::set<std::uint64_t> numbers;
  for (const json& p : *passages) {
    if (!p.is_object()) return refused();
    auto number = p.find("number");
    auto passage_version = p.find("version");
    auto proof_value = p.find("proof");
    // insert reports false for a number already seen, so a duplicate refuses the reply: a citation
    // must point to one passage only. The type test comes first because get would convert other
    // number types silently.
    if (number == p.end() || !number->is_number_unsigned() || !numbers.insert(number->get<std::uint64_t>()).second)
      return refused();
    if (passage_version == p.end() || !passage_version->is_string() || proof_value == p.end()) return refused();
    // One proof that does not read or is not valid refuses the whole reply: no unproven passage is shown.
    auto proof = kn::proof_from_value(*proof_value);
    if (!proof || !kn::is_valid_proof(*proof)) return refused();
    json item = json::object();
    item["number"] = *number;
    // Written again from the proof that was read and validated, not copied from the reply.
    item["proof"] = kn::proof_to_json(*proof);
    item["version"] = *passage_version;
    checked.push_back(std::move(item));
  }
  json out = json::object();
  out["coverage"] = *coverage;
  out["mode"] = *mode;
  out["passages"] = std::move(checked);
  out["version"] = *version;
  return out;
}

// The right and the question are checked before the central session is used, so a refused question
// causes no search.
Result<json> ostrel_search(App& app, std::string_view query, const std::optional<kn::Discussion>& discussion) {
  TRY(require_knowledge(app));
  const std::string text = TRY(checked_question(query, discussion));
  const Platform p = TRY(platform_of(app));
  return search(p, text, discussion);
}

Result<json> ostrel_explain(App& app, std::string_view query, std::string_view request_id,
                            const std::optional<kn::Discussion>& discussion, std::optional<bool> sources_only) {
  // The id is parsed and later written back by to_string, here and in ostrel_cancel, so both use
  // one spelling as the registry key.
  auto id = qv::json::Uuid::parse(request_id);
  if (!id) return fail(invalid(kInvalidRequestIdMessage));
  TRY(require_knowledge(app));
  const std::string text = TRY(checked_question(query, discussion));
  // Registered before the platform is contacted, so a cancel that arrives during the connection or
  // the search is already noticed. The destructor removes the entry on every way out.
  RunningAnswer answer(id->to_string());
  Running& running = answer.state();
  const Platform p = TRY(platform_of(app, &running.cancelled));
  auto interrupted = [&] { return running.cancelled.load(); };

  auto found = search(p, text, discussion);
  // The flag is tested before the result because a cancelled transfer may come back as a failure;
  // the user should hear of the interruption, not of a network error.
  if (interrupted()) return fail(invalid(kInterruptedMessage));
  if (!found) return fail(found.error());
  json out = json::object();
  out["passages"] = (*found)["passages"];
  // Stays null unless an engine really drafts: with sources only, or without library passages, no
  // model is named.
  out["model"] = nullptr;
  if (sources_only.value_or(false)) {
    out["answer"] = nullptr;
    return out;
  }
  // Points into out["passages"], so that array must not be altered until drafting is over.
  // Passages outside the library stay in the result but are given to no engine.
  const std::vector<const json*> given = library_passages(out["passages"]);
  // With nothing to draft from, no engine is called; the answer has an empty text, no citations
  // and the status kInsufficientEvidence.
  if (given.empty()) {
    out["answer"] = draft_value(sanitize_draft("", json::array(), "", {}));
    return out;
  }
  std::string model;
  std::optional<Draft> drafted = local_draft(app, running, text, given, model);
  // local_draft returns nothing for a cancelled transfer too; without this test a cancelled
  // question would go on to the platform.
  if (interrupted()) return fail(invalid(kInterruptedMessage));
  if (!drafted) {
    // The local server is down or gave nothing usable: the platform drafts from the same passages.
    running.platform = true;
    json passages = json::array();
    for (const json* g : given) passages.push_back(*g);
    json body = json::object();
    body["passages"] = std::move(passages);
    body["query"] = text;
    // The same id that ostrel_cancel sends, by which the two requests can be matched.
    body["requestId"] = id->to_string();
    auto reply = post(p, "/ostrel/explain", body);
    if (interrupted()) return fail(invalid(kInterruptedMessage));
    if (!reply) return fail(reply.error());
    auto value = qv::json::parse(*reply);
    if (!value || !value->is_object()) return fail(invalid(kUnreachableMessage));
    const json* drafted_answer = value->contains("answer") ? &(*value)["answer"] : nullptr;
    if (drafted_answer == nullptr || !drafted_answer->is_object() || !drafted_answer->contains("text") ||
        !(*drafted_answer)["text"].is_string())
      return fail(invalid(kUnreachableMessage));
    // One branch is a member and the other a new null value, so the result is a temporary copy;
    // binding it to a const reference keeps it alive to the end of the block.
    const json& status = drafted_answer->contains("status") ? (*drafted_answer)["status"] : json();
    // The platform's draft is filtered like the local one: it is held to the numbers of the
    // passages that were sent.
    drafted = sanitize_draft((*drafted_answer)["text"].get<std::string>(),
                             drafted_answer->contains("citations") ? (*drafted_answer)["citations"] : json::array(),
                             status.is_string() ? status.get<std::string>() : std::string(), numbers_of(given));
    const json model_value = value->contains("model") ? (*value)["model"] : json();
    // The name comes from the reply, so it is cut to 200 bytes; one that is missing or not a
    // string becomes "platform".
    model = model_value.is_string() ? cut_text(model_value.get<std::string>(), 200) : std::string("platform");
  }
  out["answer"] = draft_value(*drafted);
  out["model"] = model;
  return out;
}

// Answers false when no explanation runs under the id, which includes one that has just finished,
// so a late cancel is not an error.
Result<json> ostrel_cancel(App& app, std::string_view request_id) {
  auto id = qv::json::Uuid::parse(request_id);
  if (!id) return fail(invalid(kInvalidRequestIdMessage));
  TRY(require_knowledge(app));
  std::shared_ptr<Running> running;
  {
    // The lock covers only the lookup. The platform call below may be slow, and holding the mutex
    // would block explanations that are starting or ending.
    std::lock_guard lock(registry().mutex);
    auto it = registry().running.find(id->to_string());
    if (it != registry().running.end()) running = it->second;
  }
  if (!running) return json{{"cancelled", false}};
  // Raised before the platform is contacted, so the local side stops even if that call then fails
  // and an error is returned.
  running->cancelled = true;
  if (running->platform) {
    // The platform drafts this answer: it must hear of the cancellation, and its failure is reported.
    const Platform p = TRY(platform_of(app));
    TRY(post(p, "/ostrel/cancel", json{{"requestId", id->to_string()}}));
  }
  return json{{"cancelled", true}};
}

Result<json> ostrel_report(App& app, std::string_view operation_id, std::string_view assertion_id,
                           std::string_view description) {
  auto id = qv::json::Uuid::parse(operation_id);
  if (!id) return fail(invalid(kInvalidOperationMessage));
  TRY(require_knowledge(app));
  const Platform p = TRY(platform_of(app));
  json body = json::object();
  body["assertionId"] = std::string(assertion_id);
  body["description"] = std::string(description);
  body["operationId"] = id->to_string();
  const std::string reply = TRY(post(p, "/ostrel/report", body));
  // An empty body is accepted as success and returned as null; a body that is present must be
  // valid JSON.
  if (reply.empty()) return json();
  auto value = qv::json::parse(reply);
  if (!value) return fail(invalid(kInvalidReplyMessage));
  return std::move(*value);
}

Result<json> glossary_request(App& app, router::OptValue change) {
  if (!app.state) return fail(AppError::storage(std::string(guards::kStoreUnavailableMessage)));
  // Unlike require_knowledge, this names no library, so the glossary does not ask for the
  // "knowledge" right here.
  TRY(guards::enter(*app.state, {.connection = false}));
  const Platform p = TRY(platform_of(app));
  std::string reply;
  // No change means a read; otherwise the change is posted. Both replies pass the same checks
  // below, so a change must also be answered with the full revision and entries.
  if (change.json == nullptr) {
    reply = TRY(cloud::documentary_exchange(p.client, "GET", "/glossary", std::string_view(p.token), std::nullopt,
                                            kReplyCap));
  } else {
    reply = TRY(cloud::documentary_exchange(p.client, "POST", "/glossary", std::string_view(p.token),
                                            qv::json::to_text(*change.json), kReplyCap));
  }
  auto value = qv::json::parse(reply);
  if (!value || !value->is_object()) return fail(invalid(kInvalidGlossaryMessage));
  auto revision = value->find("revision");
  auto entries = value->find("entries");
  if (revision == value->end() || !revision->is_string() || entries == value->end() || !entries->is_array() ||
      entries->size() > kMaxGlossaryEntries)
    return fail(invalid(kInvalidGlossaryMessage));
  // One entry without a text id, term or definition refuses the whole glossary. The parsed value
  // itself is returned, so further members of an entry are kept, unlike in checked_search_reply.
  for (const json& e : *entries) {
    if (!e.is_object()) return fail(invalid(kInvalidGlossaryMessage));
    for (const char* key : {"id", "term", "definition"}) {
      auto it = e.find(key);
      if (it == e.end() || !it->is_string()) return fail(invalid(kInvalidGlossaryMessage));
    }
  }
  return std::move(*value);
}

}  // namespace qv::commands::ostrel
