#pragma once
// The command bridge shared by the window and the `serve` front.
//
// Request (one JSON object, the same on every front):
//   {"command": "<name>", "args": {…camelCase…}}   a command of the program (router table)
//   {"shell": "<service>.<operation>", "args": {…}} an operation of the window shell, admitted only
//                                                   by the permission table of the window "main"
// Reply envelope: {"ok": <value>} or {"error": <AppError object or bare text>}.
// A binary reply (a file's raw bytes, such as geo_source's) is never written as JSON numbers. serve answers
//   the bytes themselves as an application/octet-stream body (an envelope is always application/json). The
//   window's script-message replies carry JSON values only (a typed array or ArrayBuffer arrives as an
//   object of numbered keys), so its envelope is {"bytes": "<standard Base64>"}, the cheapest form there,
//   which the page decodes natively. The page's call layer resolves with a Uint8Array in both cases.
//   Where a caller takes the ok/error envelope only (the ipc front, run_command) it is
//   {"ok": {"bytes": "<standard Base64>"}}.
// Event delivery: {"event": "<name>", "id": <n>, "payload": <value>}.
//
// Transport:
//   window  page → core: window.webkit.messageHandlers.quentrovia.postMessage(request), which
//                        resolves with the reply envelope;
//           core → page: window.dispatchEvent(new CustomEvent("__quentrovia_shell_event",
//                        {detail: delivery})); the global __QUENTROVIA_SHELL__ is "window".
//   serve   page → core: POST /ipc, body the request (Content-Type application/json), answer the
//                        reply envelope (HTTP 200);
//           core → page: GET /events, a text/event-stream whose message data are deliveries.
//           Every request carries the per-launch secret: the printed address holds it as
//           "?secret=…", which sets an HttpOnly, SameSite=Strict cookie with a name drawn for the
//           launch, living an hour from its last use; scripts may send the header
//           "X-Quentrovia-Secret" instead. A request is at most router::kMaxRequestBytes.
// The page-side call layer is web/src/bridge.ts.

#include <atomic>
#include <chrono>
#include <expected>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "router/router.hpp"

namespace qv::fronts {

inline constexpr std::string_view kEventDomName = "__quentrovia_shell_event";

// The reply envelope of an outcome: {"ok":…} or {"error":…}; a binary reply in its Base64 text form.
std::string envelope(const router::Outcome& outcome);
// What a front that carries bytes sends: a binary reply's raw bytes as they stand, else the envelope.
router::Reply answer(router::Outcome&& outcome);
// The window's envelope of an answer: a binary reply as {"bytes":"<Base64>"}, else the envelope as it is.
std::string page_envelope(router::Reply&& answer);
std::string error_envelope(std::string_view text);

// A parsed request: exactly one of command or shell is set.
struct BridgeRequest {
  std::string command;
  std::string shell;
  nlohmann::json args = nlohmann::json::object();
  router::RequestText request_text;  // the text the request was read from; null for a parsed value
};
// The request, or the error envelope to answer. The text is read by the strict reader, whose nesting
// budget refuses a value too deep to walk before it is built; a text over router::kMaxRequestBytes is
// refused unread.
std::expected<BridgeRequest, std::string> parse_request(std::string_view body);
// The same, keeping the body itself as the request's text instead of a copy (a request may carry files).
std::expected<BridgeRequest, std::string> take_request(std::string&& body);
// A request text read once: its value, long byte arrays kept as bytes (router/bytes.hpp), and the first key of
// its outer object given twice, if any; or the reader's error text. The value keeps the last of repeated
// keys: a request that names two commands must run neither.
struct RequestRead {
  nlohmann::json value;
  std::optional<std::string> repeated_key;
};
std::expected<RequestRead, std::string> read_request_text(std::string_view text);
std::string repeated_key_text(std::string_view key);
// A parsed request, taken over: its args are moved, never copied.
std::expected<BridgeRequest, std::string> parse_request_value(nlohmann::json&& body);

// Runs a program command to its answer (see answer()). Synchronous commands run one at a time, as they
// would on the window's main thread. The request's args are handed over to the command.
router::Reply run_command_reply(App& app, BridgeRequest&& request);
// The same as an envelope, for a caller that carries text only.
std::string run_command(App& app, BridgeRequest&& request);

// The delivery text of one event.
std::string delivery(std::string_view event, std::uint64_t id, std::string_view payload_json);

// Events fanned out to every connected page (serve's event streams).
class EventHub final : public EventSink {
 public:
  class Subscription {
   public:
    // The next delivery, or nothing after `timeout` or once the hub closes.
    std::optional<std::string> next(std::chrono::milliseconds timeout);
    bool closed() const;

   private:
    friend class EventHub;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::string> queue_;
    bool closed_ = false;
  };

  void emit(std::string_view event, std::string payload_json) override;
  // Called after each delivery queued and after close(), to wake a writer that waits on its own
  // descriptors rather than on a subscription; it must not call back into the hub. Set before use.
  void set_listener(std::function<void()> wake);
  std::shared_ptr<Subscription> subscribe();
  void unsubscribe(const std::shared_ptr<Subscription>& s);
  // Wakes and ends every subscription.
  void close();

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<Subscription>> subs_;
  std::atomic<std::uint64_t> next_id_{1};
  bool closed_ = false;
  std::function<void()> wake_;
};

}  // namespace qv::fronts
