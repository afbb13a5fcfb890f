#include "protocol/envelope.hpp"

#include "domain/json/compile_apart.hpp"

#include <utility>

namespace qv::protocol {

using qv::json::append_json;
using qv::json::from_json;
using qv::json::from_value;
using qv::json::to_json;

void operation_to_json(std::string& out, const Operation& v) { append_json(out, v); }
std::string operation_to_json(const Operation& v) { return to_json(v); }
void state_to_json(std::string& out, const State& v) { append_json(out, v); }
std::string state_to_json(const State& v) { return to_json(v); }
void receipt_to_json(std::string& out, const Receipt& v) { append_json(out, v); }
std::string receipt_to_json(const Receipt& v) { return to_json(v); }
void cursor_to_json(std::string& out, const Cursor& v) { append_json(out, v); }
std::string cursor_to_json(const Cursor& v) { return to_json(v); }
std::string pull_request_to_json(const PullRequest& v) { return to_json(v); }
std::string push_request_to_json(const PushRequest& v) { return to_json(v); }
std::string project_access_request_to_json(const ProjectAccessRequest& v) { return to_json(v); }

std::string push_request_to_json(std::span<const std::string_view> operation_texts) {
  std::size_t size = 16;
  for (auto t : operation_texts) size += t.size() + 1;
  std::string out;
  out.reserve(size);
  out.append("{\"operations\":[");
  for (std::size_t i = 0; i < operation_texts.size(); ++i) {
    if (i) out.push_back(',');
    out.append(operation_texts[i]);
  }
  out.append("]}");
  return out;
}

ReadResult<Operation> operation_from_json(std::string_view text) { return from_json<Operation>(text); }
ReadResult<Operation> operation_from_value(nlohmann::json&& value) { return from_value<Operation>(std::move(value)); }
ReadResult<State> state_from_json(std::string_view text) { return from_json<State>(text); }
ReadResult<State> state_from_value(nlohmann::json&& value) { return from_value<State>(std::move(value)); }
ReadResult<Receipt> receipt_from_json(std::string_view text) { return from_json<Receipt>(text); }
ReadResult<Receipt> receipt_from_value(nlohmann::json&& value) { return from_value<Receipt>(std::move(value)); }
ReadResult<std::vector<Receipt>> receipts_from_json(std::string_view text) {
  return from_json<std::vector<Receipt>>(text);
}
ReadResult<std::vector<Receipt>> receipts_from_value(nlohmann::json&& value) {
  return from_value<std::vector<Receipt>>(std::move(value));
}
ReadResult<Cursor> cursor_from_json(std::string_view text) { return from_json<Cursor>(text); }
ReadResult<Cursor> cursor_from_value(nlohmann::json&& value) { return from_value<Cursor>(std::move(value)); }
ReadResult<Page> page_from_json(std::string_view text) { return from_json<Page>(text); }
ReadResult<Page> page_from_value(nlohmann::json&& value) { return from_value<Page>(std::move(value)); }
ReadResult<ProjectAccessDecision> project_access_decision_from_value(nlohmann::json&& value) {
  return from_value<ProjectAccessDecision>(std::move(value));
}
ReadResult<ProjectAccessPage> project_access_page_from_json(std::string_view text) {
  return from_json<ProjectAccessPage>(text);
}
ReadResult<ProjectAccessPage> project_access_page_from_value(nlohmann::json&& value) {
  return from_value<ProjectAccessPage>(std::move(value));
}
ReadResult<Company> company_from_value(nlohmann::json&& value) { return from_value<Company>(std::move(value)); }

}  // namespace qv::protocol

QV_JSON_COMPILE_APART(qv::protocol::Operation)
QV_JSON_COMPILE_APART(qv::protocol::State)
QV_JSON_COMPILE_APART(qv::protocol::Receipt)
QV_JSON_COMPILE_APART(qv::protocol::Cursor)
QV_JSON_COMPILE_APART(qv::protocol::Page)
QV_JSON_COMPILE_APART(qv::protocol::ProjectAccessDecision)
QV_JSON_COMPILE_APART(qv::protocol::ProjectAccessPage)
QV_JSON_COMPILE_APART(qv::protocol::PullRequest)
QV_JSON_COMPILE_APART(qv::protocol::PushRequest)
QV_JSON_COMPILE_APART(qv::protocol::ProjectAccessRequest)
