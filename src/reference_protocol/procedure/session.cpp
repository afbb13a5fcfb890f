#include "reference_protocol/procedure/session.hpp"

namespace qv::reference_protocol::procedure {

void procedure_session_to_json(std::string& out, const ProcedureSession& session) {
  qv::json::append_json(out, session, kFloatStyle);
}

std::string procedure_session_to_json(const ProcedureSession& session) {
  std::string out;
  procedure_session_to_json(out, session);
  return out;
}

nlohmann::json evidence_to_value(const Evidence& evidence) { return qv::json::to_value(evidence); }

nlohmann::json amendment_to_value(const Amendment& amendment) { return qv::json::to_value(amendment); }

}  // namespace qv::reference_protocol::procedure
