#pragma once
// The replication envelope: `Operation` (one queued local change), `State` (a record as the platform
// accepted it), `Receipt` (the answer to one pushed operation), `Cursor` (the pull position), the replies
// `Page`, `ProjectAccessPage` with its `ProjectAccessDecision` list, and the request bodies `PullRequest`,
// `PushRequest`, `ProjectAccessRequest`.
//
// Writers give compact JSON, keys in declared order, every key written (a none as null) except the
// flags of the request bodies, written only when true. Readers accept the object and the array forms;
// `State`, `Receipt` and `Page` skip keys they do not know, the others refuse them. The value readers
// take the value over (strings and trees are moved out of it).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/closed_set.hpp"
#include "protocol/common.hpp"
#include "protocol/payload.hpp"

namespace qv::protocol {

// Every operation this system builds carries this envelope schema.
inline constexpr std::uint32_t kOperationSchema = 1;

struct Operation {
  std::uint32_t schema = kOperationSchema;
  Uuid operation_id;
  Uuid organization_id;
  Uuid project_id;  // equals entity_id for the kind "project"
  Uuid entity_id;
  std::int64_t base_revision = 0;  // 0 when the entity has no accepted state yet
  std::optional<Uuid> dependency;
  std::optional<Uuid> resolves;
  Payload payload;
  bool operator==(const Operation&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Operation", field("schema", &Operation::schema), field("operationId", &Operation::operation_id),
                  field("organizationId", &Operation::organization_id), field("projectId", &Operation::project_id),
                  field("entityId", &Operation::entity_id), field("baseRevision", &Operation::base_revision),
                  field("dependency", &Operation::dependency), field("resolves", &Operation::resolves),
                  field("payload", &Operation::payload));
  }
};

struct State {
  Uuid entity_id;
  Uuid project_id;
  std::int64_t revision = 0;
  Payload payload;
  Uuid author_id;
  std::string author_name;
  Uuid device_id;
  Uuid operation_id;
  std::string accepted_at;  // as the platform sent it
  bool operator==(const State&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("State", UnknownKeys::kIgnore, field("entityId", &State::entity_id),
                  field("projectId", &State::project_id), field("revision", &State::revision),
                  field("payload", &State::payload), field("authorId", &State::author_id),
                  field("authorName", &State::author_name), field("deviceId", &State::device_id),
                  field("operationId", &State::operation_id), field("acceptedAt", &State::accepted_at));
  }
};

// The answers the sync engine acts on; a receipt reads with any text in "status", and the engine refuses one
// outside this set before acting on it.
enum class ReceiptStatus : std::uint8_t { kAccepted, kConflict, kRejected, kBlocked, kQuarantined };
inline constexpr std::array<std::string_view, 5> kReceiptStatusWords = {"accepted", "conflict", "rejected", "blocked",
                                                                        "quarantined"};
constexpr std::optional<ReceiptStatus> receipt_status(std::string_view word) {
  return word_in<ReceiptStatus>(word, kReceiptStatusWords);
}

struct Receipt {
  Uuid operation_id;
  std::string status;
  std::optional<std::string> code;
  std::optional<State> state;
  bool operator==(const Receipt&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Receipt", UnknownKeys::kIgnore, field("operationId", &Receipt::operation_id),
                  field("status", &Receipt::status), field("code", &Receipt::code), field("state", &Receipt::state));
  }
  std::optional<ReceiptStatus> answer() const { return receipt_status(status); }
};

// Set by the platform and sent back unchanged; only the organisation and the account are compared locally.
struct Cursor {
  std::string prefix_digest;  // an absent key gives the empty text; null is refused
  Uuid epoch;
  std::int64_t sequence = 0;
  std::int64_t authorization_revision = 0;
  Uuid organization_id;
  Uuid account_id;
  bool operator==(const Cursor&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Cursor", field("prefixDigest", &Cursor::prefix_digest, kDefault), field("epoch", &Cursor::epoch),
                  field("sequence", &Cursor::sequence),
                  field("authorizationRevision", &Cursor::authorization_revision),
                  field("organizationId", &Cursor::organization_id), field("accountId", &Cursor::account_id));
  }
};

// The answer of a pull.
struct Page {
  Cursor cursor;
  std::vector<State> events;
  bool more = false;
  std::optional<std::string> reset_reason;
  bool operator==(const Page&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Page", UnknownKeys::kIgnore, field("cursor", &Page::cursor), field("events", &Page::events),
                  field("more", &Page::more), field("resetReason", &Page::reset_reason));
  }
};

// The role a decision gives on its project, kept as the grant's role word: the gate refuses a page whose role is
// outside the set, and the grants hold one of these words or none (which counts as "responsable").
enum class GrantRole : std::uint8_t { kAgent, kResponsable };
inline constexpr std::array<std::string_view, 2> kGrantRoleWords = {"agent", "responsable"};
constexpr std::optional<GrantRole> grant_role(std::string_view word) { return word_in<GrantRole>(word, kGrantRoleWords); }

struct ProjectAccessDecision {
  Uuid project_id;
  bool allowed = false;
  std::optional<std::string> role;  // the array form may stop before it
  bool operator==(const ProjectAccessDecision&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("ProjectAccessDecision", field("projectId", &ProjectAccessDecision::project_id),
                  field("allowed", &ProjectAccessDecision::allowed),
                  field("role", &ProjectAccessDecision::role, kDefault));
  }
};

// The answer of a project-access request; trusted only once checked against the binding and the clock.
struct ProjectAccessPage {
  Uuid organization_id;
  Uuid account_id;
  std::int64_t authorization_revision = 0;
  std::int64_t issued_at = 0;   // seconds since the Unix epoch
  std::int64_t expires_at = 0;  // seconds since the Unix epoch
  bool can_create_projects = false;
  std::vector<ProjectAccessDecision> decisions;
  bool operator==(const ProjectAccessPage&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("ProjectAccessPage", field("organizationId", &ProjectAccessPage::organization_id),
                  field("accountId", &ProjectAccessPage::account_id),
                  field("authorizationRevision", &ProjectAccessPage::authorization_revision),
                  field("issuedAt", &ProjectAccessPage::issued_at), field("expiresAt", &ProjectAccessPage::expires_at),
                  field("canCreateProjects", &ProjectAccessPage::can_create_projects),
                  field("decisions", &ProjectAccessPage::decisions));
  }
};

// Body of POST "/v1/sync/pull".
struct PullRequest {
  bool with_cables = false;
  bool with_battery_tests = false;
  bool with_fiches_travail = false;
  bool with_missions = false;
  Uuid organization_id;
  std::optional<Cursor> cursor;  // none before the first pull
  std::uint64_t limit = 0;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("PullRequest", field("withCables", &PullRequest::with_cables, kDefault | kOmitDefault),
                  field("withBatteryTests", &PullRequest::with_battery_tests, kDefault | kOmitDefault),
                  field("withFichesTravail", &PullRequest::with_fiches_travail, kDefault | kOmitDefault),
                  field("withMissions", &PullRequest::with_missions, kDefault | kOmitDefault),
                  field("organizationId", &PullRequest::organization_id), field("cursor", &PullRequest::cursor),
                  field("limit", &PullRequest::limit));
  }
};

// Body of POST "/v1/sync/push"; the operations in push order.
struct PushRequest {
  std::vector<Operation> operations;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("PushRequest", field("operations", &PushRequest::operations));
  }
};

// Body of POST "/v1/sync/project-access".
struct ProjectAccessRequest {
  Uuid organization_id;
  std::vector<Uuid> projects;
  bool with_roles = false;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("ProjectAccessRequest", field("organizationId", &ProjectAccessRequest::organization_id),
                  field("projects", &ProjectAccessRequest::projects),
                  field("withRoles", &ProjectAccessRequest::with_roles, kDefault | kOmitDefault));
  }
};

// The envelope of a stored operation: its members but the payload's data, and the payload's kind. Read with the
// rules of the Operation reader (keys, presence, types, the kind among the kinds); the data is only checked as
// JSON text (an object or an array), not read as its kind's record.
struct OperationEnvelope {
  std::uint32_t schema = kOperationSchema;
  Uuid operation_id;
  Uuid organization_id;
  Uuid project_id;
  Uuid entity_id;
  std::int64_t base_revision = 0;
  std::optional<Uuid> dependency;
  std::optional<Uuid> resolves;
  EntityKind kind = EntityKind::kProject;
};

// ---- Writers: append to the caller's buffer, or give the text. They cannot fail. ----
void operation_to_json(std::string& out, const Operation& v);
std::string operation_to_json(const Operation& v);
void state_to_json(std::string& out, const State& v);
std::string state_to_json(const State& v);
void receipt_to_json(std::string& out, const Receipt& v);
std::string receipt_to_json(const Receipt& v);
// The text of a receipt's state within the text receipt_to_json(receipt) gave (its last member), so that the
// state is not written a second time; empty for a receipt without a state.
std::string_view receipt_state_text(std::string_view receipt_text, const Receipt& receipt);
void cursor_to_json(std::string& out, const Cursor& v);
std::string cursor_to_json(const Cursor& v);
std::string pull_request_to_json(const PullRequest& v);
std::string push_request_to_json(const PushRequest& v);
// The push body straight from stored operation texts, without reading them back.
std::string push_request_to_json(std::span<const std::string_view> operation_texts);
std::string project_access_request_to_json(const ProjectAccessRequest& v);

// ---- Readers: from JSON text (errors with line and column) or from a parsed value taken over. ----
ReadResult<Operation> operation_from_json(std::string_view text);
ReadResult<Operation> operation_from_value(nlohmann::json&& value);
ReadResult<State> state_from_json(std::string_view text);
// The revision of a state's text, read with the rules of the State reader except that the payload's data is only
// checked as JSON text (as in OperationEnvelope).
ReadResult<std::int64_t> state_revision_from_json(std::string_view text);
ReadResult<OperationEnvelope> operation_envelope_from_json(std::string_view text);
ReadResult<State> state_from_value(nlohmann::json&& value);
ReadResult<Receipt> receipt_from_json(std::string_view text);
ReadResult<Receipt> receipt_from_value(nlohmann::json&& value);
// The push answer: a JSON array of receipts.
ReadResult<std::vector<Receipt>> receipts_from_json(std::string_view text);
ReadResult<std::vector<Receipt>> receipts_from_value(nlohmann::json&& value);
ReadResult<Cursor> cursor_from_json(std::string_view text);
ReadResult<Cursor> cursor_from_value(nlohmann::json&& value);
ReadResult<Page> page_from_json(std::string_view text);
ReadResult<Page> page_from_value(nlohmann::json&& value);
ReadResult<ProjectAccessDecision> project_access_decision_from_value(nlohmann::json&& value);
ReadResult<ProjectAccessPage> project_access_page_from_json(std::string_view text);
ReadResult<ProjectAccessPage> project_access_page_from_value(nlohmann::json&& value);
ReadResult<Company> company_from_value(nlohmann::json&& value);

}  // namespace qv::protocol

// Compiled once, in envelope.cpp.
QV_JSON_COMPILED_APART(qv::protocol::Operation)
QV_JSON_COMPILED_APART(qv::protocol::State)
QV_JSON_COMPILED_APART(qv::protocol::Receipt)
QV_JSON_COMPILED_APART(qv::protocol::Cursor)
QV_JSON_COMPILED_APART(qv::protocol::Page)
QV_JSON_COMPILED_APART(qv::protocol::ProjectAccessDecision)
QV_JSON_COMPILED_APART(qv::protocol::ProjectAccessPage)
QV_JSON_COMPILED_APART(qv::protocol::PullRequest)
QV_JSON_COMPILED_APART(qv::protocol::PushRequest)
QV_JSON_COMPILED_APART(qv::protocol::ProjectAccessRequest)
