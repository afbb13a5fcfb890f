#include "router/router.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <atomic>
#include <chrono>
#include <optional>
#include <limits>
#include <memory>
#include <mutex>

#include "app/runtime.hpp"
#include "domain/disk_notice.hpp"
#include "domain/encoding.hpp"
#include "domain/installed_table.hpp"
#include "domain/log.hpp"
#include "domain/messages.hpp"
#include "router/install.hpp"

namespace qv::router {
namespace {

constexpr std::string_view kLogTarget = "quentrovia_studio_lib::router";


// The installed table (empty until start-up installs it).
InstalledTable<Command>& installed() {
  static InstalledTable<Command> table;
  return table;
}

const std::vector<Command>& joined() { return installed().rows(); }

// Up to eight bytes of a name as one word, zero-padded.
inline std::uint64_t load_word(const char* p, std::size_t n) {
  std::uint64_t w = 0;
  std::memcpy(&w, p, n < 8 ? n : 8);
  return w;
}

// A name as two fixed-width words: its first eight bytes and its last eight (the whole name up to 16 bytes).
struct NameKey {
  std::uint64_t head;
  std::uint64_t tail;
};

inline NameKey name_key(std::string_view name) {
  const auto n = name.size();
  return {load_word(name.data(), n), n > 8 ? load_word(name.data() + n - 8, 8) : 0};
}

// Names grouped by length: a lookup tests the length, then compares the two words of the names of that
// length, and the full bytes only for a name longer than 16 bytes whose words match. Sized from the table.
struct LengthIndex {
  struct Entry {
    NameKey key;
    const Command* command;
  };
  std::vector<Entry> by_length;
  std::vector<std::uint32_t> start;  // start[len] .. start[len + 1]: the names of that length

  LengthIndex() {
    const auto& table = joined();
    std::size_t longest = 0;
    for (const auto& c : table) longest = std::max(longest, c.name.size());
    std::vector<std::uint32_t> count(longest + 2, 0);
    for (const auto& c : table) ++count[c.name.size()];
    start.assign(longest + 2, 0);
    std::uint32_t pos = 0;
    for (std::size_t len = 0; len <= longest; ++len) {
      start[len] = pos;
      pos += count[len];
    }
    start[longest + 1] = pos;
    by_length.resize(table.size());
    auto fill = start;
    for (const auto& c : table) by_length[fill[c.name.size()]++] = {name_key(c.name), &c};
  }
};

LengthIndex& index_cell() {
  static LengthIndex idx;
  return idx;
}

const LengthIndex& index() { return index_cell(); }

std::string type_detail(const nlohmann::json& v, std::string_view expected) {
  return json::msg::invalid_type(found_description(v), expected);
}

// Whether the parameter list ("state,projectId:s,files:v") names `key`.
bool declares_key(std::string_view spec, std::string_view key) {
  while (!spec.empty()) {
    const auto comma = spec.find(',');
    const auto item = spec.substr(0, comma);
    spec = comma == std::string_view::npos ? std::string_view{} : spec.substr(comma + 1);
    if (item.substr(0, item.find(':')) == key) return true;
  }
  return false;
}

Outcome run(App& app, const Command& cmd, std::string_view name, const nlohmann::json& args,
            const RequestText& request_text) {
  try {
    // Byte arrays kept as bytes by parse_request_text go back to arrays for a body that does not read bytes.
    // Only the arguments the command declares are given back: an undeclared one is never read.
    if (!cmd.reads_bytes && json::holds_byte_arrays(args)) {
      nlohmann::json declared = nlohmann::json::object();
      if (args.is_object()) {
        for (auto it = args.begin(); it != args.end(); ++it)
          if (declares_key(cmd.args, it.key())) declared[it.key()] = it.value();
      }
      json::expand_byte_arrays(declared);
      return run(app, cmd, name, declared, request_text);
    }
    Call call(name, args, app, request_text ? std::string_view(*request_text) : std::string_view());
    Outcome outcome = cmd.handler(call);
    switch (disk_notice::take()) {
      case disk_notice::Notice::None: break;
      case disk_notice::Notice::Kept:
        app.emit(kDiskWarningEvent, nlohmann::json{{"message", std::string(kKeptDespiteDiskMessage)},
                                                   {"title", std::string(disk_notice::kKeptTitle)}}
                                        .dump());
        break;
      case disk_notice::Notice::Unsecured:
        app.emit(kDiskWarningEvent, nlohmann::json{{"message", std::string(disk_notice::kUnsecuredMessage)},
                                                   {"title", std::string(disk_notice::kUnsecuredTitle)}}
                                        .dump());
        break;
      case disk_notice::Notice::ReadOnlySession:
        app.emit(kDiskWarningEvent, nlohmann::json{{"message", disk_notice::take_read_only_reason()},
                                                   {"title", std::string(disk_notice::kReadOnlySessionTitle)}}
                                        .dump());
        break;
    }
    return outcome;
  } catch (const std::exception& e) {
    // A serialiser or library failure that escaped a body: its text goes to the log, the page gets the
    // neutral French sentence, never the library's own words, and the program goes on.
    log::get(kLogTarget)->error("Commande {} interrompue par une exception : {}", name, e.what());
    return std::unexpected(Failure{AppError::storage(kStorageFailureMessage)});
  } catch (...) {
    log::get(kLogTarget)->error("Commande {} interrompue par une exception inconnue", name);
    return std::unexpected(Failure{AppError::storage(kStorageFailureMessage)});
  }
}

// A blocking caller only waits: when a thread of the pool would have started the asynchronous command at
// once, the caller runs it, as the runtime's task, and no thread is woken on either side (on a loaded machine
// a wake-up costs several times a short command's body). None when its turn is behind others.
std::optional<Outcome> run_here(App& app, const Command& cmd, std::string_view name, const nlohmann::json& args,
                                const RequestText& request_text) {
  std::optional<Outcome> here;
  if (!app.runtime->run_here([&] { here.emplace(run(app, cmd, name, args, request_text)); })) return std::nullopt;
  return here;
}

}  // namespace

std::string found_description(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "boolean `" + v.dump() + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case nlohmann::json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case nlohmann::json::value_t::string: return json::msg::describe_string(v.get_ref<const std::string&>());
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::binary: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "value";
  }
}

std::string failure_json(const Failure& f) {
  if (const auto* e = std::get_if<AppError>(&f)) return e->to_json_text();
  return nlohmann::json(std::get<std::string>(f)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void append_reply_json(std::string& out, const Reply& r) {
  if (!r.is_bytes()) {
    out += r;
    return;
  }
  out += R"({"bytes":")";
  out += base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(r.data()), r.size()));
  out += "\"}";
}

Outcome reply(Status r) {
  if (!r) return std::unexpected(Failure{std::move(r).error()});
  return std::string("null");
}

std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

std::string not_allowed_text(std::string_view name) {
  return "Command " + std::string(name) + " not allowed by ACL";
}

void install_commands(std::span<const HandlerRow> handlers) {
  const bool first = installed().install([&] {
    std::vector<Command> out;
    out.reserve(handlers.size());
    for (const HandlerRow& h : handlers) out.push_back({h.name, h.async, h.params(), h.invoke, h.reads_bytes});
    return out;
  });
  if (first) index_cell() = LengthIndex();
}

std::span<const Command> command_table() { return joined(); }

const Command* find_command(std::string_view name) {
  const auto n = name.size();
  const auto& idx = index();
  if (n + 1 >= idx.start.size()) return nullptr;
  const NameKey key = name_key(name);
  for (auto i = idx.start[n]; i < idx.start[n + 1]; ++i) {
    const auto& e = idx.by_length[i];
    if (e.key.head != key.head || e.key.tail != key.tail) continue;
    if (n <= 16 || std::memcmp(e.command->name.data() + 8, name.data() + 8, n - 16) == 0) return e.command;
  }
  return nullptr;
}

bool invoke(App& app, Request&& request) {
  const Command* cmd = find_command(request.command);
  if (!cmd) return false;
  if (!cmd->async || !app.runtime) {
    request.respond(run(app, *cmd, request.command, request.args, request.request_text));
    return true;
  }
  // Answered once: by the command, or with an error when the runtime gives up waiting for it.
  struct Once {
    std::mutex mutex;
    Responder respond;
    void operator()(Outcome o) {
      Responder r;
      {
        std::lock_guard lock(mutex);
        r = std::move(respond);
        respond = nullptr;
      }
      if (r) r(std::move(o));
    }
  };
  auto once = std::make_shared<Once>();
  once->respond = std::move(request.respond);
  app.runtime->spawn(
      [&app, cmd, req = std::move(request), once]() mutable {
        (*once)(run(app, *cmd, req.command, req.args, req.request_text));
      },
      [once] { (*once)(std::unexpected(Failure{AppError::storage(std::string(kOverdueMessage))})); });
  return true;
}

Outcome call_blocking(App& app, std::string_view command, const nlohmann::json& args) {
  return call_blocking(app, command, args, nullptr);
}

Outcome call_blocking(App& app, std::string_view command, const nlohmann::json& args, RequestText request_text) {
  const Command* cmd = find_command(command);
  if (!cmd) return std::unexpected(Failure{not_found_text(command)});
  if (!cmd->async || !app.runtime) return run(app, *cmd, command, args, request_text);
  if (auto here = run_here(app, *cmd, command, args, request_text)) return std::move(*here);
  return call_blocking(app, command, nlohmann::json(args), std::move(request_text));
}

Outcome call_blocking(App& app, std::string_view command, nlohmann::json&& args, RequestText request_text) {
  const Command* cmd = find_command(command);
  if (!cmd) return std::unexpected(Failure{not_found_text(command)});
  if (!cmd->async || !app.runtime) return run(app, *cmd, command, args, request_text);
  if (auto here = run_here(app, *cmd, command, args, request_text)) return std::move(*here);
  // Its turn is behind others: the answer comes back through a flag the caller first spins on, a short
  // command's answer often being there before a sleeping thread would have been woken. The state is shared,
  // so that the answering thread never touches it after the caller has gone.
  struct Done {
    std::optional<Outcome> outcome;
    std::atomic<bool> ready{false};
  };
  auto done = std::make_shared<Done>();
  Request req{std::string(command), std::move(args),
              [done](Outcome o) {
                done->outcome.emplace(std::move(o));
                done->ready.store(true, std::memory_order_release);
                done->ready.notify_one();
              },
              std::move(request_text)};
  invoke(app, std::move(req));
  const auto spin_until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
  while (!done->ready.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < spin_until) {
  }
  done->ready.wait(false, std::memory_order_acquire);
  return std::move(*done->outcome);
}

std::string too_large_text(std::size_t limit) {
  return "Requête trop volumineuse : plus de " + std::to_string(limit) + " octets.";
}

std::shared_ptr<const json::Content> buffer_request_args(std::string_view request_text) {
  // A text the record reader refuses (nesting past its budget, a number out of range) leaves the parsed
  // args alone in charge, as before.
  auto root = json::buffer_text(request_text);
  if (!root || root->type != json::Content::Type::kObject) return nullptr;
  json::Content* args = nullptr;
  for (auto& m : root->members)
    if (m.key == "args") args = &m.value;
  if (!args || args->type == json::Content::Type::kNull) return nullptr;
  return std::make_shared<const json::Content>(std::move(*args));
}

// ---- argument reading ----

const nlohmann::json* Call::find(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

const json::Content* Call::args_content() const {
  // Buffered content takes about a hundred bytes a value: past this size (a request carrying files) the
  // parsed args, which hold long byte arrays compactly, are read instead, so a large request cannot
  // exhaust memory; only the refusal of a key repeated inside a record is lost there.
  if (!buffered_ && !request_text_.empty() && request_text_.size() <= kMaxBufferedRequestBytes)
    args_content_ = buffer_request_args(request_text_);
  buffered_ = true;
  return args_content_.get();
}

const json::Content* Call::find_content(std::string_view key) const {
  if (args_content_->type != json::Content::Type::kObject) return nullptr;
  // The last of a repeated key, as the parsed args keep it.
  const json::Content* found = nullptr;
  for (const auto& m : args_content_->members)
    if (m.key == key) found = &m.value;
  return found;
}

std::string Call::argument_error(std::string_view key, std::string_view detail) const {
  std::string out = "invalid args `";
  out += key;
  out += "` for command `";
  out += command_;
  out += "`: ";
  out += detail;
  return out;
}

std::string Call::missing_key(std::string_view key) const {
  return argument_error(key, "command " + std::string(command_) + " missing required key " + std::string(key));
}

std::expected<AppState*, std::string> Call::state() const {
  if (app_.state) return app_.state;
  return std::unexpected("state not managed for field `state` on command `" + std::string(command_) +
                         "`. You must call `.manage()` before using this command");
}

std::expected<std::string, std::string> Call::text(std::string_view key) const {
  const auto* v = find(key);
  if (!v) return std::unexpected(missing_key(key));
  if (!v->is_string()) return std::unexpected(argument_error(key, type_detail(*v, "a string")));
  return v->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> Call::opt_text(std::string_view key) const {
  const auto* v = find(key);
  if (!v || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return std::unexpected(argument_error(key, type_detail(*v, "a string")));
  return std::optional<std::string>(v->get<std::string>());
}

namespace {
std::expected<std::int64_t, std::string> read_i64(const Call& c, std::string_view key, const nlohmann::json& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(u);
    return std::unexpected(c.argument_error(key, "invalid value: integer `" + v.dump() + "`, expected i64"));
  }
  return std::unexpected(c.argument_error(key, type_detail(v, "i64")));
}
}  // namespace

std::expected<std::int64_t, std::string> Call::integer(std::string_view key) const {
  const auto* v = find(key);
  if (!v) return std::unexpected(missing_key(key));
  return read_i64(*this, key, *v);
}

std::expected<std::optional<std::int64_t>, std::string> Call::opt_integer(std::string_view key) const {
  const auto* v = find(key);
  if (!v || v->is_null()) return std::optional<std::int64_t>{};
  auto r = read_i64(*this, key, *v);
  if (!r) return std::unexpected(r.error());
  return std::optional<std::int64_t>(*r);
}

std::expected<double, std::string> Call::number(std::string_view key) const {
  const auto* v = find(key);
  if (!v) return std::unexpected(missing_key(key));
  if (!v->is_number()) return std::unexpected(argument_error(key, type_detail(*v, "f64")));
  return v->get<double>();
}

std::expected<std::optional<double>, std::string> Call::opt_number(std::string_view key) const {
  const auto* v = find(key);
  if (!v || v->is_null()) return std::optional<double>{};
  if (!v->is_number()) return std::unexpected(argument_error(key, type_detail(*v, "f64")));
  return std::optional<double>(v->get<double>());
}

std::expected<bool, std::string> Call::boolean(std::string_view key) const {
  const auto* v = find(key);
  if (!v) return std::unexpected(missing_key(key));
  if (!v->is_boolean()) return std::unexpected(argument_error(key, type_detail(*v, "a boolean")));
  return v->get<bool>();
}

std::expected<std::optional<bool>, std::string> Call::opt_boolean(std::string_view key) const {
  const auto* v = find(key);
  if (!v || v->is_null()) return std::optional<bool>{};
  if (!v->is_boolean()) return std::unexpected(argument_error(key, type_detail(*v, "a boolean")));
  return std::optional<bool>(v->get<bool>());
}

std::expected<const nlohmann::json*, std::string> Call::value(std::string_view key) const {
  const auto* v = find(key);
  if (!v) return std::unexpected(missing_key(key));
  return v;
}

std::expected<const nlohmann::json*, std::string> Call::opt_value(std::string_view key) const {
  const auto* v = find(key);
  if (!v || v->is_null()) return static_cast<const nlohmann::json*>(nullptr);
  return v;
}

}  // namespace qv::router
