#pragma once
// The IPC command router: finds a command by its exact name and hands the request to its wrapper,
// which reads the arguments in parameter order, runs the body and answers once.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "domain/app_error.hpp"
#include "domain/byte_string.hpp"
#include "domain/json/json.hpp"
#include "app/app.hpp"
#include "platform/request_limits.hpp"

namespace qv::router {

// The largest request a front accepts by default, in bytes of JSON text (platform/request_limits.hpp
// gives the figure and its setting). Fronts refuse a longer request without holding it whole.
inline constexpr std::size_t kMaxRequestBytes = platform::kDefaultRequestBytes;
// "Requête trop volumineuse : …", the answer to a request over kMaxRequestBytes (or a front's own limit).
std::string too_large_text(std::size_t limit = kMaxRequestBytes);

// A failure answered to the page: the AppError object, or a bare JSON string
// (argument errors, state errors, "Command … not found").
using Failure = std::variant<AppError, std::string>;
// A reply: JSON text ("null" for bodies without a result), or the raw bytes of a file (a binary reply).
// It is its own text, so that a JSON reply reads as the string it is; the fronts ask is_bytes() first and
// carry a binary reply as bytes wherever their transport can (see src/fronts), never as JSON numbers.
class Reply : public std::string {
 public:
  Reply() = default;
  Reply(std::string text) : std::string(std::move(text)) {}
  Reply(const char* text) : std::string(text) {}
  static Reply bytes(std::string raw) {
    Reply r(std::move(raw));
    r.bytes_ = true;
    return r;
  }
  bool is_bytes() const { return bytes_; }

 private:
  bool bytes_ = false;
};
using Outcome = std::expected<Reply, Failure>;

// Appends a reply as JSON text, for a transport that carries nothing else: a JSON reply as it stands, a
// binary reply as {"bytes":"<its bytes in standard Base64 with padding>"}.
void append_reply_json(std::string& out, const Reply& r);

// How an argument error names the value it found: "integer `3`", "string \"x\"", "sequence" (a byte array
// kept as bytes too), "map", …
std::string found_description(const nlohmann::json& v);

// The wire text of an outcome's failure: the AppError object or the JSON string.
std::string failure_json(const Failure& f);

using Responder = std::move_only_function<void(Outcome)>;

// The request's own text. Fronts that read request text hand it along so that record arguments are read
// from it and refuse a repeated key as reading the text would; it is buffered only when a command reads a
// record. Without it the parsed args are read.
using RequestText = std::shared_ptr<const std::string>;
// The largest request text whose arguments are buffered for the record readers (see Call::args_content).
inline constexpr std::size_t kMaxBufferedRequestBytes = std::size_t{16} << 20;

// The answer of an asynchronous command still running when the runtime's bound ran out.
inline constexpr std::string_view kOverdueMessage =
    "L’opération n’a pas abouti dans le délai prévu et a été abandonnée. Réessayez ; si elle bloque encore, "
    "transmettez le journal de l’application à l’assistance.";

struct Request {
  std::string command;
  nlohmann::json args;  // the JSON object of arguments (camelCase keys)
  Responder respond;
  RequestText request_text = nullptr;
};

// Reads the arguments of one call, in the command's parameter order. Each reader answers the value
// or the argument error text, which the wrapper returns as the reply.
class Call {
 public:
  // `request_text`: the text the args were parsed from, empty when there is none.
  Call(std::string_view command, const nlohmann::json& args, App& app, std::string_view request_text = {})
      : command_(command), args_(args), app_(app), request_text_(request_text) {}

  std::string_view command() const { return command_; }
  const nlohmann::json& args() const { return args_; }
  App& app() const { return app_; }
  // The arguments buffered from the request text (on first use), or null without a text the reader accepts.
  const json::Content* args_content() const;

  // The shared AppState, or the state error when the setup hook never registered it.
  std::expected<AppState*, std::string> state() const;

  std::expected<std::string, std::string> text(std::string_view key) const;
  std::expected<std::optional<std::string>, std::string> opt_text(std::string_view key) const;
  std::expected<std::int64_t, std::string> integer(std::string_view key) const;
  std::expected<std::optional<std::int64_t>, std::string> opt_integer(std::string_view key) const;
  std::expected<double, std::string> number(std::string_view key) const;
  std::expected<std::optional<double>, std::string> opt_number(std::string_view key) const;
  std::expected<bool, std::string> boolean(std::string_view key) const;
  std::expected<std::optional<bool>, std::string> opt_boolean(std::string_view key) const;
  // A record or list read later by its owner's reader: the key must be present (null counts as present).
  std::expected<const nlohmann::json*, std::string> value(std::string_view key) const;
  // Absent or null: no value.
  std::expected<const nlohmann::json*, std::string> opt_value(std::string_view key) const;
  // A record (or list of records) read by the strict record reader; the key must be present, as for value().
  // From the buffered arguments when present (a key repeated inside the record is refused, text maps keep
  // the last), else from the parsed args. A repeated argument key: the last one, as in the parsed args.
  template <class T>
  std::expected<T, std::string> record(std::string_view key) const;
  // The same for an optional record: absent or null give none.
  template <class T>
  std::expected<std::optional<T>, std::string> opt_record(std::string_view key) const;

  // "invalid args `{key}` for command `{command}`: {detail}"
  std::string argument_error(std::string_view key, std::string_view detail) const;
  std::string missing_key(std::string_view key) const;

 private:
  const nlohmann::json* find(std::string_view key) const;
  const json::Content* find_content(std::string_view key) const;

  std::string_view command_;
  const nlohmann::json& args_;
  App& app_;
  std::string_view request_text_;
  mutable bool buffered_ = false;
  mutable std::shared_ptr<const json::Content> args_content_;
};

template <class T>
std::expected<T, std::string> Call::record(std::string_view key) const {
  json::ReadResult<T> r;
  if (args_content()) {
    const json::Content* c = find_content(key);
    if (!c) return std::unexpected(missing_key(key));
    r = json::from_content_ref<T>(*c);
  } else {
    const nlohmann::json* v = find(key);
    if (!v) return std::unexpected(missing_key(key));
    r = json::from_value_ref<T>(*v);
  }
  if (!r) return std::unexpected(argument_error(key, r.error().message));
  return std::move(*r);
}

struct RawJson;

// The reply of a body: a record (or a list or option of records) through the record writer, keys in declared
// order; a ByteString as a binary reply; any other value through the generic writer; a reply already written
// as JSON text as it stands; "null" for a body without a result.
template <class T>
Outcome reply(Result<T> r);
Outcome reply(Status r);

using Handler = Outcome (*)(Call&);

// One command of the system: its name, its class (run on the calling thread or on the asynchronous pool), the
// wrapper that reads its arguments and runs its body, and the parameter list that wrapper reads. A family
// declares one row per command (router/bind.hpp builds it from the body's signature); the rows are the command
// list, there is no other.
struct HandlerRow {
  std::string_view name;
  bool async;
  Handler invoke;
  std::string (*params)();
  bool reads_bytes = false;  // a parameter takes bytes (router/bytes.hpp)
};

// One command as the router runs it. `args` lists its parameters in reading order, comma-separated: "state",
// "app", or "key:kind" with kind s (text), i (integer), f (number), b (boolean), v (record or list); a
// trailing '?' makes it optional.
struct Command {
  std::string_view name;
  bool async;
  std::string args;
  Handler handler;
  bool reads_bytes = false;
};

// The installed commands, in the order of their rows.
std::span<const Command> command_table();

// Exact, case-sensitive lookup by name; allocation-free.
const Command* find_command(std::string_view name);

// The invoke handler: false when the name is unknown (the request is released unanswered).
bool invoke(App& app, Request&& request);

// Runs a command to its reply, the caller waiting for it: on the calling thread, an asynchronous command too
// when the runtime's pool would have started it at once (Runtime::run_here), else on the pool; the not-found
// text when the name is unknown. For the ipc and serve fronts and tests.
Outcome call_blocking(App& app, std::string_view command, const nlohmann::json& args);
// The same with the request's text (see RequestText); null reads the parsed args only.
Outcome call_blocking(App& app, std::string_view command, const nlohmann::json& args, RequestText request_text);
// The same taking the parsed args over: an asynchronous command gets them moved, never copied.
Outcome call_blocking(App& app, std::string_view command, nlohmann::json&& args, RequestText request_text);
// The buffered content of the "args" member of a request text (the last one, as a parser keeps), or null
// when the text has none, holds null there, or is refused by the record reader.
std::shared_ptr<const json::Content> buffer_request_args(std::string_view request_text);

std::string not_found_text(std::string_view name);
// The answer of a front that refuses a command by its permissions, before the router sees it.
std::string not_allowed_text(std::string_view name);

template <class T>
std::expected<std::optional<T>, std::string> Call::opt_record(std::string_view key) const {
  const bool absent = args_content() ? (!find_content(key) || find_content(key)->type == json::Content::Type::kNull)
                                     : (!find(key) || find(key)->is_null());
  if (absent) return std::optional<T>{};
  auto r = record<T>(key);
  if (!r) return std::unexpected(std::move(r).error());
  return std::optional<T>(std::move(*r));
}

// A reply already written as JSON text.
struct RawJson {
  std::string text;
};

namespace detail {
template <class T>
struct WritesAsRecord : std::bool_constant<json::RecordType<T> || json::TaggedType<T>> {};
template <class T>
struct WritesAsRecord<std::vector<T>> : WritesAsRecord<T> {};
template <class T>
struct WritesAsRecord<std::optional<T>> : WritesAsRecord<T> {};
}  // namespace detail

template <class T>
Outcome reply(Result<T> r) {
  if (!r) return std::unexpected(Failure{std::move(r).error()});
  if constexpr (std::is_same_v<T, RawJson>) {
    return std::move(r->text);
  } else if constexpr (std::is_same_v<T, ByteString>) {
    const auto bytes = r->bytes();
    return Reply::bytes(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  } else if constexpr (detail::WritesAsRecord<T>::value) {
    return json::to_json(*r);
  } else {
    // Text that is not UTF-8 (a file-system path, say) reaches the page with U+FFFD in place of the bad bytes.
    return nlohmann::json(*r).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
}

}  // namespace qv::router

// Early return of an argument error from a wrapper.
#define ARG(expr)                                                                   \
  ({                                                                                \
    auto&& QV_CONCAT(qv_arg_, __LINE__) = (expr);                                   \
    if (!QV_CONCAT(qv_arg_, __LINE__)) [[unlikely]]                                 \
      return std::unexpected(::qv::router::Failure{std::move(QV_CONCAT(qv_arg_, __LINE__)).error()}); \
    std::move(QV_CONCAT(qv_arg_, __LINE__)).value();                                \
  })
