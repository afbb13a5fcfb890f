/*
 * Turns the replication envelope's records into JSON text and back, mostly by handing each one to
 * the generic record reader and writer. Two readers take a cheaper path: they read a stored
 * state's revision, or an operation's envelope, through private mirror records whose payload stops
 * at its kind, so the payload's data is checked as JSON but no entity record is built. Two text
 * shortcuts likewise save work, one cutting the state out of a written receipt and the other
 * joining stored operation texts into a push body. Failures come back as the error half of a
 * ReadResult.
 */
#include "protocol/envelope.hpp"

#include "domain/json/compile_apart.hpp"

#include <utility>

namespace qv::protocol {
namespace {

// A payload read as far as its kind, with the payload reader's rules for its keys and forms; the data is only
// skipped (checked as JSON text, an object or an array), not read as its kind's record.
struct PayloadKind {
  EntityKind kind = EntityKind::kProject;
};

// A state's members but the payload's data, for the texts of which only the revision is wanted.
struct StateRevision {
  Uuid entity_id;
  Uuid project_id;
  std::int64_t revision = 0;
  PayloadKind payload;
  Uuid author_id;
  std::string author_name;
  Uuid device_id;
  Uuid operation_id;
  std::string accepted_at;
  static constexpr auto json_record() {
    using namespace qv::json;
    // Keys, their order and the tolerance for unknown keys must stay equal to those of State's own
    // record. Otherwise a text could give a revision here and yet be refused by the full reader,
    // or the reverse; the order counts because the array form has no keys to go by.
    return record("State", UnknownKeys::kIgnore, field("entityId", &StateRevision::entity_id),
                  field("projectId", &StateRevision::project_id), field("revision", &StateRevision::revision),
                  field("payload", &StateRevision::payload), field("authorId", &StateRevision::author_id),
                  field("authorName", &StateRevision::author_name), field("deviceId", &StateRevision::device_id),
                  field("operationId", &StateRevision::operation_id),
                  field("acceptedAt", &StateRevision::accepted_at));
  }
};

// Mirrors Operation member for member, with only the payload's type changed. A key added to
// Operation has to be added here too, since this record refuses keys it does not know.
struct OperationHead {
  std::uint32_t schema = kOperationSchema;
  Uuid operation_id;
  Uuid organization_id;
  Uuid project_id;
  Uuid entity_id;
  std::int64_t base_revision = 0;
  std::optional<Uuid> dependency;
  std::optional<Uuid> resolves;
  PayloadKind payload;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Operation", field("schema", &OperationHead::schema),
                  field("operationId", &OperationHead::operation_id),
                  field("organizationId", &OperationHead::organization_id),
                  field("projectId", &OperationHead::project_id), field("entityId", &OperationHead::entity_id),
                  field("baseRevision", &OperationHead::base_revision),
                  field("dependency", &OperationHead::dependency), field("resolves", &OperationHead::resolves),
                  field("payload", &OperationHead::payload));
  }
};

}  // namespace
}  // namespace qv::protocol

namespace qv::json {

// Has to stand ahead of the from_json calls below: a specialization must be declared before the
// first use that would instantiate the template for PayloadKind.
template <>
struct Codec<qv::protocol::PayloadKind> {
  static std::string expecting() { return "adjacently tagged enum Payload"; }

  template <class S>
  static bool read(S& s, qv::protocol::PayloadKind& v) {
    return detail::read_object_or_array(
        s, &expecting, [&] { return read_object(s, v); }, [&] { return read_array(s, v); });
  }

 private:
  // A word's index in this table is also its EntityKind value, which is what lets a tag be cast
  // straight to the enum.
  static constexpr auto& kWords = qv::protocol::kEntityKindNames;

  template <class S>
  static bool skip_data(S& s, int tag) {
    // Only looks at the next value, so the error can name the record that the kind calls for
    // before anything is consumed.
    const Kind k = s.peek();
    if (k != Kind::kObject && k != Kind::kArray)
      return s.fail_type(msg::struct_expecting(qv::protocol::kEntityRecordNames[static_cast<std::size_t>(tag)]));
    return s.skip_value();
  }

  // Returns true so that it can close a chain of reads; v is written only when all of them have
  // succeeded.
  static bool set(qv::protocol::PayloadKind& v, int tag) {
    v.kind = static_cast<qv::protocol::EntityKind>(tag);
    return true;
  }

  template <class S>
  static bool read_object(S& s, qv::protocol::PayloadKind& v) {
    // -1 stands for no kind read yet. It serves to spot a second "kind", to choose how "data" is
    // handled and to report a missing kind.
    int tag = -1;
    bool have_content = false;
    // The data met before the kind: an object or an array is only skipped; anything else is held (it is small) to
    // be refused as the record's reader refuses it, once the kind names the record.
    bool data_is_record = false;
    Content held;
    bool first = true;
    std::string_view key;
    int r;
    while ((r = s.next_key(key, first)) == 1) {
      if (key == "kind") {
        if (tag >= 0) return s.fail_custom(msg::duplicate_field("kind"));
        if (!s.colon() || !detail::read_word(s, kWords, tag)) return false;
        // The held value is neither an object nor an array, so skip_data is bound to fail on it
        // and its result is not needed. Its message is then raised on the real source. For
        // {"data":5,"kind":"sheet"}, 5 is held, the tag becomes 1, and the refusal names the
        // record at index 1.
        if (have_content && !data_is_record) {
          ContentSource<true> cs(held);
          skip_data(cs, tag);
          return s.fail_custom(cs.error().message);
        }
      } else if (key == "data") {
        if (have_content) return s.fail_custom(msg::duplicate_field("data"));
        have_content = true;
        if (!s.colon()) return false;
        if (tag >= 0) {
          if (!skip_data(s, tag)) return false;
        } else {
          // The kind may still follow, as in {"data":{},"kind":"mission"}. The form is noted
          // before the value is consumed, because the check made once the kind is known depends on
          // it.
          const Kind k = s.peek();
          data_is_record = k == Kind::kObject || k == Kind::kArray;
          if (!(data_is_record ? s.skip_value() : s.buffer(held))) return false;
        }
      } else if (!s.colon() || !s.skip_value()) {
        return false;
      }
    }
    if (r < 0) return false;
    // The kind is tested first, so an empty object is reported as lacking "kind", not "data".
    if (tag < 0) return s.fail_custom(msg::missing_field("kind"));
    if (!have_content) return s.fail_custom(msg::missing_field("data"));
    return set(v, tag);
  }

  template <class S>
  static bool read_array(S& s, qv::protocol::PayloadKind& v) {
    bool first = true;
    int r = s.next_element(first);
    // Zero means the array ended early and needs an error raised here; a negative result has
    // already failed in the source and is just passed on.
    if (r <= 0) return r == 0 ? s.fail_custom(msg::invalid_length(0, expecting())) : false;
    int tag = -1;
    if (!detail::read_identifier(s, kWords, tag)) return false;
    r = s.next_element(first);
    // An array holding the kind alone, such as ["sheet"], is refused with length 1.
    if (r <= 0) return r == 0 ? s.fail_custom(msg::invalid_length(1, expecting())) : false;
    return skip_data(s, tag) && set(v, tag);
  }
};

}  // namespace qv::json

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
// The text must be exactly what receipt_to_json gave for this same receipt, since the cut is found
// by length and not by searching. The view points into the caller's text and lasts no longer than
// it.
std::string_view receipt_state_text(std::string_view receipt_text, const Receipt& receipt) {
  if (!receipt.state) return {};
  // What precedes the state is the receipt's text up to its "state" key: that of the same receipt without a state,
  // less its `null}`.
  constexpr std::string_view kNoState = "null}";
  // Identifier, status and code are copied so that their written lengths match. With a
  // 36-character identifier, status "accepted" and no code, this head is 99 characters long; less
  // the 5 of `null}`, the state starts at offset 94.
  const Receipt head{receipt.operation_id, receipt.status, receipt.code, std::nullopt};
  const std::size_t start = to_json(head).size() - kNoState.size();
  // The final 1 leaves out the receipt's own closing brace.
  return receipt_text.substr(start, receipt_text.size() - start - 1);
}
void cursor_to_json(std::string& out, const Cursor& v) { append_json(out, v); }
std::string cursor_to_json(const Cursor& v) { return to_json(v); }
std::string pull_request_to_json(const PullRequest& v) { return to_json(v); }
std::string push_request_to_json(const PushRequest& v) { return to_json(v); }
std::string project_access_request_to_json(const ProjectAccessRequest& v) { return to_json(v); }

std::string push_request_to_json(std::span<const std::string_view> operation_texts) {
  // The fixed text takes 17 characters and n texts need n - 1 commas, so 16 plus one per text is
  // the exact size for one or more. Two texts of 10 give 16 + 22 = 38.
  std::size_t size = 16;
  for (auto t : operation_texts) size += t.size() + 1;
  std::string out;
  out.reserve(size);
  out.append("{\"operations\":[");
  for (std::size_t i = 0; i < operation_texts.size(); ++i) {
    if (i) out.push_back(',');
    // Texts go in as they are, so each must already be one complete JSON operation. An empty span
    // gives an empty "operations" array.
    out.append(operation_texts[i]);
  }
  out.append("]}");
  return out;
}

ReadResult<Operation> operation_from_json(std::string_view text) { return from_json<Operation>(text); }
ReadResult<Operation> operation_from_value(nlohmann::json&& value) { return from_value<Operation>(std::move(value)); }
ReadResult<State> state_from_json(std::string_view text) { return from_json<State>(text); }
ReadResult<std::int64_t> state_revision_from_json(std::string_view text) {
  auto head = from_json<StateRevision>(text);
  if (!head) return std::unexpected(std::move(head.error()));
  return head->revision;
}
ReadResult<OperationEnvelope> operation_envelope_from_json(std::string_view text) {
  auto head = from_json<OperationHead>(text);
  if (!head) return std::unexpected(std::move(head.error()));
  // Filled by position: the order here must follow the member order of OperationEnvelope, as
  // several neighbours share a type and a swap would still compile.
  return OperationEnvelope{head->schema,     head->operation_id, head->organization_id, head->project_id,
                           head->entity_id,  head->base_revision, head->dependency,     head->resolves,
                           head->payload.kind};
}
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

// These stand at global scope with full names and pair with the header's QV_JSON_COMPILED_APART
// list, so the two lists have to be changed together.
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
