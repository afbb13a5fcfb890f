/*
 * Gives a procedure session its ways in and out of JSON. The four readers differ only in their
 * source and in who owns it; their outcomes all pass through one helper that turns an error into
 * text. The two text writers share one path, so their output is identical.
 */
#include "reference_protocol/procedure/session.hpp"

#include <utility>

namespace qv::reference_protocol::procedure {
namespace {

SessionReadResult take_session(qv::json::ReadResult<ProcedureSession>&& r) {
  if (!r) return std::unexpected(r.error().text());
  return std::move(*r);
}

}  // namespace

SessionReadResult procedure_session_from_json(std::string_view text) {
  return take_session(qv::json::from_json<ProcedureSession>(text));
}

SessionReadResult procedure_session_from_value(nlohmann::json&& value) {
  // The value is given up here, so the caller must not rely on its contents afterwards.
  return take_session(qv::json::from_value<ProcedureSession>(std::move(value)));
}

SessionReadResult procedure_session_from_value_ref(const nlohmann::json& value) {
  return take_session(qv::json::from_value_ref<ProcedureSession>(value));
}

SessionReadResult procedure_session_from_content(qv::json::Content&& content) {
  return take_session(qv::json::from_content<ProcedureSession>(std::move(content)));
}

nlohmann::json procedure_session_to_value(const ProcedureSession& session) { return qv::json::to_value(session); }

void procedure_session_to_json(std::string& out, const ProcedureSession& session) {
  qv::json::append_json(out, session, kFloatStyle);
}

std::string procedure_session_to_json(const ProcedureSession& session) {
  std::string out;
  // This picks the appending overload; starting from an empty string, the result is the session
  // text alone.
  procedure_session_to_json(out, session);
  return out;
}

nlohmann::json evidence_to_value(const Evidence& evidence) { return qv::json::to_value(evidence); }

nlohmann::json amendment_to_value(const Amendment& amendment) { return qv::json::to_value(amendment); }

}  // namespace qv::reference_protocol::procedure
