#pragma once
// What makes a procedure session acceptable: its content (amendments, document, state, texts, results,
// evidence, finished blocks, size), the changes allowed between a stored session and the next save, which
// blocks apply given the branch choices taken, and how each measured value compares with its criterion.
// Pure rules: they answer true or false and leave the wording to the commands.

#include <map>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "reference_protocol/procedure/session.hpp"

namespace qv::reference_protocol::procedure {

// The compact text of a session must stay under this many bytes.
inline constexpr std::size_t kMaxSessionBytes = 850'000;

bool validate_procedure_session(const ProcedureSession& session);
// `next` is the session about to be written, `stored` the one read back from the store.
bool session_transition_allowed(const ProcedureSession& next, const ProcedureSession& stored);
// Each block id: true when the block applies (no condition, or its branch applies and was taken with that
// choice).
std::map<std::string, bool> session_block_activity(const ProcedureSession& session);
// {"<block id>":{"ruleVersion","unit","withinBounds"}} for each measured value that its criterion can read.
nlohmann::json session_measurement_evaluations(const ProcedureSession& session);

}  // namespace qv::reference_protocol::procedure
