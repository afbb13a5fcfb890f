/*
 * Decides whether a procedure session is acceptable as it stands, and whether one session may
 * replace the stored one. Validation turns the state and status words into enums, checks results
 * and evidence against the document's blocks, then uses the activity map to test completeness. The
 * transition test only compares the two sessions and does not repeat validation, so a caller that
 * needs both guarantees has to call both.
 */
#include "reference_protocol/procedure/session_rules.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/closed_set.hpp"
#include "domain/encoding.hpp"
#include "domain/text.hpp"
#include "reference_protocol/procedure/criterion.hpp"
#include "reference_protocol/procedure/validation.hpp"
#include "reference_protocol/rfc3339.hpp"
#include "reference_protocol/validation.hpp"

namespace qv::reference_protocol::procedure {
namespace {

using qv::text::blank;

// A result that must say why in its observation.
bool needs_observation(ResultStatus status) {
  // There is no default label, so a compiler that checks enum switches can point here when a
  // status is added.
  switch (status) {
    case ResultStatus::kBlocked:
    case ResultStatus::kNotDone:
    case ResultStatus::kNotApplicable:
    case ResultStatus::kNonConforming:
      return true;
    case ResultStatus::kPending:
    case ResultStatus::kDone:
    case ResultStatus::kInProgress:
      return false;
  }
  return false;
}

// A result that closes its block.
bool finished(ResultStatus status) {
  switch (status) {
    case ResultStatus::kDone:
    case ResultStatus::kNonConforming:
    case ResultStatus::kNotApplicable:
      return true;
    case ResultStatus::kPending:
    case ResultStatus::kBlocked:
    case ResultStatus::kNotDone:
    case ResultStatus::kInProgress:
      return false;
  }
  return false;
}

// Whether a session in this state is handed in: every applicable block then holds a finished result.
bool handed_in(SessionState state) {
  switch (state) {
    case SessionState::kSubmitted:
    case SessionState::kValidated:
    case SessionState::kClosed:
      return true;
    case SessionState::kDraft:
    case SessionState::kReviewRequired:
      return false;
  }
  return false;
}

// A kind not listed falls to the default and needs no result, so a new kind that must be answered
// has to be added here, or a session could be handed in without it.
bool requires_result(Kind k) {
  switch (k) {
    case Kind::kTechnicalStep:
    case Kind::kSafetyNotice:
    case Kind::kPrerequisite:
    case Kind::kMeasurement:
    case Kind::kCheck:
    case Kind::kBranch:
    case Kind::kEvidenceRequirement:
    case Kind::kFinalReview:
      return true;
    default:
      return false;
  }
}

bool is_time(std::string_view s) { return parse_rfc3339(s).has_value(); }

// Flattens the sections into document order. The pointers refer into the document, so they hold
// only while it lives and its sections and blocks are not changed.
std::vector<const Block*> block_list(const Document& d) {
  std::vector<const Block*> out;
  for (const auto& s : d.sections)
    for (const auto& b : s.blocks) out.push_back(&b);
  return out;
}

// Returns the earliest block with this id, or null when the document has none.
const Block* first_block(const std::vector<const Block*>& blocks, std::string_view id) {
  for (const Block* b : blocks)
    if (b->id == id) return b;
  return nullptr;
}

// Accepts evidence only if its data decodes, its digest matches the recorded text exactly, and its
// leading bytes fit the declared type. A type other than the three below is refused.
bool evidence_ok(const Evidence& e) {
  auto bytes = qv::base64_decode(e.data);
  if (!bytes) return false;
  if (qv::sha256_hex(*bytes) != e.sha256) return false;
  auto starts = [&](std::string_view magic) {
    // The length test comes first, so memcmp never reads past the end of a file shorter than the
    // signature.
    return bytes->size() >= magic.size() && std::memcmp(bytes->data(), magic.data(), magic.size()) == 0;
  };
  if (e.mime == "image/png") return starts(std::string_view("\x89PNG\r\n\x1a\n", 8));
  if (e.mime == "image/jpeg") return starts("\xFF\xD8\xFF");
  if (e.mime == "application/pdf") return starts("%PDF-");
  return false;
}

}  // namespace

std::optional<SessionState> session_state(std::string_view word) { return word_in<SessionState>(word, kSessionStateWords); }
std::optional<ResultStatus> result_status(std::string_view word) { return word_in<ResultStatus>(word, kResultStatusWords); }

// Walks the blocks in document order, so a condition can only see blocks already visited. If B
// depends on choice "x" of A, B is active when A is active, done and its branch is "x". While A is
// still in progress B is inactive, and so is a block C that depends on B.
std::map<std::string, bool> session_block_activity(const ProcedureSession& session) {
  std::map<std::string, bool> active;
  for (const Block* b : block_list(session.document)) {
    bool on = true;
    if (b->condition) {
      // Inactive until proven otherwise: a condition naming an unknown or later block, or one
      // without a result, leaves the block off.
      on = false;
      auto parent = active.find(b->condition->block_id);
      auto result = session.results.find(b->condition->block_id);
      if (parent != active.end() && parent->second && result != session.results.end() &&
          result_status(result->second.status) == ResultStatus::kDone && result->second.branch && *result->second.branch == b->condition->choice)
        on = true;
    }
    active[b->id] = on;
  }
  return active;
}

bool validate_procedure_session(const ProcedureSession& s) {
  // An unknown word gives none here and is refused further down, before the state is dereferenced.
  const std::optional<SessionState> state = session_state(s.state);
  // 1. Amendments.
  if (s.amendments.size() > 100) return false;
  std::unordered_set<std::string_view> ids;
  for (const auto& a : s.amendments) {
    // The set holds views into the session's own strings, which stay unchanged during the check. A
    // repeated id fails the insertion.
    if (!is_identifier(a.id) || !ids.insert(a.id).second || a.author != s.creator) return false;
    if (blank(a.reason) || a.reason.size() > 1000 || blank(a.text) || a.text.size() > 4000 || !is_time(a.at))
      return false;
  }
  // 2. Only a closed session is amended.
  if (state != SessionState::kClosed && !s.amendments.empty()) return false;
  // 3. The document passes in its own mode.
  if (validate_procedure_document(s.document)) return false;
  // 4, 5. State, texts, counts and times.
  if (!state) return false;
  // These sizes count bytes, not characters: in UTF-8 an "é" uses two of the 500.
  if (blank(s.equipment) || s.equipment.size() > 500 || s.location.size() > 500 || s.creator.size() > 100 ||
      s.evidence.size() > 12 || !is_time(s.created_at) || !is_time(s.updated_at))
    return false;
  // 6. Results.
  const auto blocks = block_list(s.document);
  // Each result must belong to a block of the document, though not necessarily to an active one.
  for (const auto& [key, r] : s.results) {
    const Block* b = first_block(blocks, key);
    if (!b) return false;
    const std::optional<ResultStatus> status = result_status(r.status);
    if (!status) return false;
    if (r.observation.size() > 8000 || (r.branch && r.branch->size() > 500)) return false;
    if (needs_observation(*status) && blank(r.observation)) return false;
    if (r.branch) {
      if (b->kind != Kind::kBranch) return false;
      if (std::find(b->choices.begin(), b->choices.end(), *r.branch) == b->choices.end()) return false;
    }
    if (r.value) {
      if (!b->measurement) return false;
      // An empty answer means the value could not be judged and refuses the session; false means
      // it was judged out of bounds.
      auto within = check_measurement_unit(*b->measurement, *r.value, r.unit ? *r.unit : std::string_view());
      if (!within) return false;
      // With bounds 1 to 5, a value of 7 without observation is accepted in a draft, but refused
      // in any other state until the observation explains it.
      if (!*within && *state != SessionState::kDraft && blank(r.observation)) return false;
    }
    // A finished branch needs both the choice taken and an observation; an unfinished one may lack
    // them.
    if (*status == ResultStatus::kDone && b->kind == Kind::kBranch &&
        (!r.branch || blank(*r.branch) || blank(r.observation)))
      return false;
    if (*status == ResultStatus::kDone && b->kind == Kind::kMeasurement && !r.value) return false;
  }
  // 7. Evidence.
  std::unordered_set<std::string_view> evidence_ids;
  for (const auto& e : s.evidence) {
    if (!evidence_ids.insert(e.id).second || e.name.size() > 200 || e.data.size() > 400'000) return false;
    if (!first_block(blocks, e.block_id) || !evidence_ok(e)) return false;
  }
  // 8. Every applicable block that needs a result is finished.
  if (handed_in(*state)) {
    // The map is built from the same blocks as this loop, so at() finds every id. Inactive blocks
    // are skipped and may stay unanswered.
    const auto active = session_block_activity(s);
    for (const Block* b : blocks) {
      if (!active.at(b->id) || !requires_result(b->kind)) continue;
      auto r = s.results.find(b->id);
      if (r == s.results.end()) return false;
      const std::optional<ResultStatus> status = result_status(r->second.status);
      if (!status || !finished(*status)) return false;
      // A finished status is not enough for this kind: at least one piece of evidence must name
      // the block.
      if (b->kind == Kind::kEvidenceRequirement &&
          std::none_of(s.evidence.begin(), s.evidence.end(), [&](const Evidence& e) { return e.block_id == b->id; }))
        return false;
    }
  }
  // 9. Size.
  return procedure_session_to_json(s).size() < kMaxSessionBytes;
}

// The document, creator and creation time are fixed for the session's whole life. The update time
// may change on every allowed step.
bool session_transition_allowed(const ProcedureSession& next, const ProcedureSession& stored) {
  if (next.document != stored.document || next.creator != stored.creator || next.created_at != stored.created_at)
    return false;
  const std::optional<SessionState> from = session_state(stored.state);
  const std::optional<SessionState> to = session_state(next.state);
  if (!from || !to) return false;
  if (*from == SessionState::kClosed) {
    // A closed session accepts exactly one new amendment per step: with two stored, the next must
    // hold three, the first two unchanged. The size test also keeps the comparison below within
    // the next list.
    if (*to != SessionState::kClosed || next.amendments.size() != stored.amendments.size() + 1) return false;
    if (!std::equal(stored.amendments.begin(), stored.amendments.end(), next.amendments.begin())) return false;
    // Puts the two members allowed to differ back to their stored values, then compares
    // everything, so a change to any other member is refused.
    ProcedureSession same = next;
    same.amendments = stored.amendments;
    same.updated_at = stored.updated_at;
    return same == stored;
  }
  if (next.amendments != stored.amendments) return false;
  const bool reviewer_same = next.reviewer == stored.reviewer && next.reviewed_at == stored.reviewed_at;
  const bool content_same = next.results == stored.results && next.evidence == stored.evidence &&
                            next.equipment == stored.equipment && next.location == stored.location;
  switch (*from) {
    case SessionState::kDraft:
    case SessionState::kReviewRequired:
      // Results, evidence, equipment and location may change here, and staying in draft is
      // allowed, which covers an ordinary save. The reviewer may not change.
      return (*to == SessionState::kDraft || *to == SessionState::kSubmitted || *to == SessionState::kReviewRequired) &&
             reviewer_same;
    case SessionState::kSubmitted:
      // The reviewer and review time may change on this step, but the content under review may
      // not.
      return (*to == SessionState::kValidated || *to == SessionState::kReviewRequired) && content_same;
    case SessionState::kValidated:
      return *to == SessionState::kClosed && content_same && reviewer_same;
    case SessionState::kClosed:
      break;
  }
  return false;
}

// Collects a verdict for each measured block, keyed by block id. Blocks without a value or unit,
// or whose value cannot be judged, are left out without an error, so the object may be empty.
// Activity and result status play no part.
nlohmann::json session_measurement_evaluations(const ProcedureSession& s) {
  nlohmann::json out = nlohmann::json::object();
  for (const Block* b : block_list(s.document)) {
    if (!b->measurement) continue;
    auto r = s.results.find(b->id);
    if (r == s.results.end() || !r->second.value || !r->second.unit) continue;
    auto within = check_measurement_unit(*b->measurement, *r->second.value, *r->second.unit);
    if (!within) continue;
    out[b->id] = {{"ruleVersion", b->measurement->rule_version}, {"unit", *r->second.unit}, {"withinBounds", *within}};
  }
  return out;
}

}  // namespace qv::reference_protocol::procedure
