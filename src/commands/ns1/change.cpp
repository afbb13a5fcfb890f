// `ns1_change`: the guards, then one action in one transaction with its audit row.

#include <optional>
#include <utility>

#include "commands/ns1/actions.hpp"
#include "commands/ns1/commands.hpp"
#include "commands/ns1/ns1.hpp"
#include "database/sql/audit.hpp"
#include "guards/guards.hpp"
#include "guards/scope.hpp"

namespace qv::commands::ns1 {

using nlohmann::json;

namespace {

using ActionFn = Result<json> (*)(const Action&);

struct NamedAction {
  std::string_view name;
  ActionFn run;
};

constexpr NamedAction kActions[] = {
    {"import", &import_version},        {"repair", &repair_version},        {"review", &review_version},
    {"delete", &delete_version},        {"cancel", &cancel_version},        {"publish", &publish_version},
    {"rollback", &rollback_version},    {"save_request", &save_request},    {"delete_export", &delete_export},
    {"delete_request", &delete_request},
};

ActionFn find_action(std::string_view name) {
  for (const auto& a : kActions)
    if (a.name == name) return a.run;
  return nullptr;
}

// The entity of the audit row: the data's "id" when it is a text (the empty text too).
std::optional<std::string> audited_entity(const json& data) {
  if (!data.is_object()) return std::nullopt;
  auto it = data.find("id");
  if (it == data.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

Result<json> apply_ns1_change(database::Connection& conn, const SessionUser& session, ProcessState& process,
                              std::string_view action, const json& data) {
  // The write lock is taken at the start, so that the checks read what the action then changes.
  auto tx = TRY(conn.transaction());
  const ActionFn run = find_action(action);
  if (run == nullptr) return fail(AppError::validation(kUnknownActionMessage));
  json reply = TRY(run(Action{conn, session, process, data}));
  // An import resumed by its key changed nothing: nothing to record (the destructor rolls back).
  if (reply.is_object() && reply.contains("resumed")) return reply;
  const auto entity = audited_entity(data);
  TRY(database::insert_audit_event(conn, session.id, "ns1_" + std::string(action), "ns1",
                                   entity ? std::optional<std::string_view>(*entity) : std::nullopt,
                                   process.clock()));
  TRY(tx.commit());
  return reply;
}

Result<json> ns1_change(AppState& state, std::string action, json data) {
  auto scope = TRY(guards::enter(state, {.library = "ns1"}));
  const SessionUser& session = scope.user();
  database::Connection* conn = &scope.conn();
  return apply_ns1_change(*conn, session, state.process, action, data);
}

}  // namespace qv::commands::ns1
