/*
 * Turns request text into a checked BridgeRequest, runs commands through the router and wraps
 * their outcomes as envelopes; apart from that, it fans events out to subscribers. A body passes
 * the size limit, the JSON reader, the repeated-key check and the shape check in that order, and a
 * refusal at any of them comes back as a finished error envelope. Binary replies stay raw until a
 * text-only caller needs them wrapped. In the event hub, locks are taken hub first, then
 * subscription, and new code must keep that order.
 */
#include "fronts/bridge.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "domain/json/json.hpp"
#include "domain/json/text_source.hpp"
#include "router/bytes.hpp"

namespace qv::fronts {
namespace {

// Invalid UTF-8 is written as U+FFFD; with the default handler dump would throw, and error texts
// may quote arbitrary input.
std::string json_text(const nlohmann::json& v) {
  return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// One mutex for the whole process, shared by every App and front that runs synchronous commands
// here.
std::mutex& sync_commands() {
  static std::mutex m;
  return m;
}

}  // namespace

std::string envelope(const router::Outcome& outcome) {
  if (!outcome) return R"({"error":)" + router::failure_json(outcome.error()) + "}";
  std::string out = R"({"ok":)";
  router::append_reply_json(out, *outcome);
  out += '}';
  return out;
}

// Expects the result of answer(): a reply that is not bytes is already an envelope and passes
// through unchanged.
std::string page_envelope(router::Reply&& answer) {
  if (!answer.is_bytes()) return std::string(std::move(answer));
  std::string out;
  router::append_reply_json(out, answer);
  return out;
}

router::Reply answer(router::Outcome&& outcome) {
  if (outcome && outcome->is_bytes()) return std::move(*outcome);
  return envelope(outcome);
}

std::string error_envelope(std::string_view text) { return R"({"error":)" + json_text(std::string(text)) + "}"; }

std::expected<BridgeRequest, std::string> parse_request_value(nlohmann::json&& body) {
  constexpr std::string_view kShape =
      "Requête invalide : un objet {\"command\":…,\"args\":{…}} ou {\"shell\":…,\"args\":{…}} est attendu.";
  if (!body.is_object()) return std::unexpected(error_envelope(kShape));
  BridgeRequest r;
  auto command = body.find("command");
  auto shell = body.find("shell");
  // Equal tests mean both keys are present or both are absent, and either way the request is
  // refused.
  if ((command == body.end()) == (shell == body.end())) return std::unexpected(error_envelope(kShape));
  if (command != body.end()) {
    if (!command->is_string()) return std::unexpected(error_envelope(kShape));
    r.command = command->get<std::string>();
  } else {
    if (!shell->is_string()) return std::unexpected(error_envelope(kShape));
    r.shell = shell->get<std::string>();
  }
  // Absent or null args leave the default empty object. Any other kind is moved in as it is,
  // without a check that it is an object.
  if (auto args = body.find("args"); args != body.end() && !args->is_null()) r.args = std::move(*args);
  return r;
}

// Walks only the outer object by hand and leaves each member's value to read_any. For
// {"command":"a","command":"b"} the value holds "b" and repeated_key is "command"; refusing it is
// left to the caller. A root that is not an object is still read, so that the shape check can
// answer it.
std::expected<RequestRead, std::string> read_request_text(std::string_view text) {
  // The outer object is read here as the generic reader reads an object, noting a repeated key on the way:
  // a second pass over a text that may carry files would cost as much as the reading.
  json::TextSource s(text);
  s.keep_byte_arrays(router::kByteArrayMinLength);
  RequestRead out;
  bool ok = false;
  if (s.peek() == json::Kind::kObject) {
    if (s.begin_object()) {
      out.value = nlohmann::json::object();
      auto& members = out.value.get_ref<nlohmann::json::object_t&>();
      bool first = true;
      std::string_view key;
      int r;
      bool read = true;
      while ((r = s.next_key(key, first)) == 1) {
        auto [slot, fresh] = members.try_emplace(std::string(key));
        // Only the first repeated key is recorded; later ones do not replace it.
        if (!fresh && !out.repeated_key) out.repeated_key = slot->first;
        slot->second = nullptr;  // a repeated key keeps its last value
        if (!s.colon() || !s.read_any(slot->second)) {
          read = false;
          break;
        }
      }
      // next_key must have ended with 0 and every value must have been read; otherwise the
      // container is closed as failed and the reader's error is returned.
      ok = s.end_container(read && r == 0, true);
    }
  } else {
    ok = s.read_any(out.value);
  }
  if (ok && s.finish()) return out;
  return std::unexpected(s.error().text());
}

std::string repeated_key_text(std::string_view key) {
  return "Requête invalide : la clé « " + std::string(key) + " » apparaît deux fois.";
}

namespace {

// The request without its text.
std::expected<BridgeRequest, std::string> read_request(std::string_view body) {
  const std::size_t limit = platform::process_request_limits().request_bytes;
  // Tested before any parsing, so an oversized body costs no reading. A body of exactly the limit
  // is accepted.
  if (body.size() > limit) {
    return std::unexpected(R"({"error":)" + AppError::validation(router::too_large_text(limit)).to_json_text() + "}");
  }
  auto parsed = read_request_text(body);
  if (!parsed) return std::unexpected(error_envelope("Requête illisible : " + parsed.error()));
  // The parsed value keeps the last of repeated keys: a request naming two commands must not run either.
  if (parsed->repeated_key) return std::unexpected(error_envelope(repeated_key_text(*parsed->repeated_key)));
  return parse_request_value(std::move(parsed->value));
}

}  // namespace

std::expected<BridgeRequest, std::string> parse_request(std::string_view body) {
  auto request = read_request(body);
  // Only a command request keeps its text; a shell request leaves the pointer null and saves the
  // copy.
  if (request && !request->command.empty()) request->request_text = std::make_shared<const std::string>(body);
  return request;
}

std::expected<BridgeRequest, std::string> take_request(std::string&& body) {
  auto request = read_request(body);
  // The move must follow read_request, which reads through a view of this same body.
  if (request && !request->command.empty()) request->request_text = std::make_shared<const std::string>(std::move(body));
  return request;
}

// An unknown command is answered before any lock is taken. The mutex is not recursive, so a
// synchronous command must not come back through here on the same thread.
router::Reply run_command_reply(App& app, BridgeRequest&& request) {
  const router::Command* cmd = router::find_command(request.command);
  if (!cmd) return error_envelope(router::not_found_text(request.command));
  auto call = [&] {
    return answer(router::call_blocking(app, request.command, std::move(request.args), std::move(request.request_text)));
  };
  // Without a runtime, an async command also takes its turn under the lock.
  if (cmd->async && app.runtime) return call();
  std::lock_guard lock(sync_commands());
  return call();
}

std::string run_command(App& app, BridgeRequest&& request) {
  router::Reply r = run_command_reply(app, std::move(request));
  if (!r.is_bytes()) return r;
  // Only raw bytes are wrapped here; text is already an envelope, and a second pass would nest it
  // inside another "ok".
  return envelope(router::Outcome(std::move(r)));
}

// The payload is inserted verbatim, so it must already be valid JSON; an empty one becomes null.
std::string delivery(std::string_view event, std::uint64_t id, std::string_view payload_json) {
  return R"({"event":)" + json_text(std::string(event)) + R"(,"id":)" + std::to_string(id) + R"(,"payload":)" +
         (payload_json.empty() ? std::string("null") : std::string(payload_json)) + "}";
}

std::optional<std::string> EventHub::Subscription::next(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  ready_.wait_for(lock, timeout, [this] { return closed_ || !queue_.empty(); });
  // The queue is tested rather than closed_, so deliveries queued before the close are still
  // handed out, one per call, before nothing is returned.
  if (queue_.empty()) return std::nullopt;
  auto d = std::move(queue_.front());
  queue_.pop_front();
  return d;
}

bool EventHub::Subscription::closed() const {
  auto& self = const_cast<Subscription&>(*this);
  std::lock_guard lock(self.mutex_);
  return closed_;
}

void EventHub::emit(std::string_view event, std::string payload_json) {
  // An id is used up even when nobody is subscribed, so a new subscriber's first id need not be 1.
  auto text = delivery(event, next_id_++, payload_json);
  std::lock_guard lock(mutex_);
  for (auto& s : subs_) {
    {
      std::lock_guard sl(s->mutex_);
      // A page that stopped reading does not make the core hold events without bound.
      if (s->queue_.size() >= 10'000) s->queue_.pop_front();
      s->queue_.push_back(text);
    }
    s->ready_.notify_one();
  }
  // Runs with the hub mutex held, which is why a listener that calls back into the hub would
  // deadlock.
  if (wake_ && !subs_.empty()) wake_();
}

void EventHub::set_listener(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

std::shared_ptr<EventHub::Subscription> EventHub::subscribe() {
  auto s = std::make_shared<Subscription>();
  std::lock_guard lock(mutex_);
  if (closed_) {
    // A subscription made after close() is born closed, so next() returns at once instead of
    // waiting out its timeout.
    s->closed_ = true;
  } else {
    subs_.push_back(s);
  }
  return s;
}

// Only stops further deliveries: the subscription is not marked closed, and what it has queued can
// still be read.
void EventHub::unsubscribe(const std::shared_ptr<Subscription>& s) {
  std::lock_guard lock(mutex_);
  std::erase(subs_, s);
}

void EventHub::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (auto& s : subs_) {
    {
      std::lock_guard sl(s->mutex_);
      s->closed_ = true;
    }
    // Wakes every waiting thread, since each must see the end; emit() wakes one because a delivery
    // goes to a single reader.
    s->ready_.notify_all();
  }
  subs_.clear();
  if (wake_) wake_();
}

}  // namespace qv::fronts
