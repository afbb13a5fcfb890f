// Project evidence for model evaluation: the frozen ITE versions and the installation records that a
// publication's proofs and bindings assume, as the project's records were last synchronised (the accepted
// states and open operations read through the outbox owner).

#include <nlohmann/json.hpp>

#include "commands/ite/ite.hpp"
#include "commands/project_models/project_models.hpp"
#include "database/sql/profile_binding.hpp"
#include "database/sync/outbox.hpp"
#include "domain/encoding.hpp"
#include "domain/json/json.hpp"
#include "domain/json/member.hpp"

namespace qv::commands::project_models {
namespace kn = qv::knowledge;
using database::Connection;
using nlohmann::json;

namespace {

using ::qv::json::member_at;

AppError unavailable() { return AppError::validation(std::string(kUnavailableMessage)); }

}  // namespace

// Parsing and rewriting drops spacing and key order, so {"b":1,"a":2} and { "a": 2, "b": 1 } give
// one digest. Proofs and bindings carry digests that are compared with this text: a change in how
// it is written would stop them all matching.
std::string canonical_digest(const json& value) { return qv::sha256_hex(qv::json::to_text(value)); }

// Works in two passes: the first keeps the state texts that qualify, the second digests them. A
// text that does not parse fails the whole call, while a state without a version id in text form
// is only skipped.
Result<std::set<std::pair<std::string, std::string>>> collect_ite_evidence(Connection& conn,
                                                                          std::string_view organization_id,
                                                                          std::string_view project_id) {
  const auto binding = TRY(database::profile_binding(conn));
  // No binding, or one to another organisation, is an empty set and no error: build_proof_table
  // then answers the corpus proofs alone.
  if (!binding || binding->organization_id != organization_id) return std::set<std::pair<std::string, std::string>>{};
  // The accepted state of each sheet's newest version, the sheet kept and without a change the platform has
  // not settled.
  std::vector<std::string> states;
  for (std::string& text : TRY(database::project_sync_base_texts(conn, protocol::EntityKind::kSheet, project_id))) {
    auto state = qv::json::parse(text);
    if (!state) return fail(unavailable());
    const json* version = member_at(*state, {"payload", "data", "version", "id"});
    if (version == nullptr || !version->is_string()) continue;
    auto sheet = TRY(ite::sheet_of_newest_version(conn, version->get_ref<const std::string&>(), project_id));
    // The sheet is tested first because the open-operation query dereferences it.
    if (!sheet || TRY(database::has_open_operation(conn, protocol::EntityKind::kSheet, *sheet))) continue;
    // Only the text moves on; `version` points into `state`, which ends with this iteration, so
    // the second pass parses again.
    states.push_back(std::move(text));
  }
  std::set<std::pair<std::string, std::string>> evidence;
  for (const std::string& text : states) {
    auto state = qv::json::parse(text);
    if (!state) return fail(unavailable());
    const json* version = member_at(*state, {"payload", "data", "version", "id"});
    if (version == nullptr || !version->is_string()) continue;
    // The digest covers the whole accepted state, so a change to any field of it, even outside the
    // version, stops a proof from matching.
    evidence.emplace(version->get<std::string>(), canonical_digest(*state));
  }
  return evidence;
}

Result<kn::ProofTable> build_proof_table(Connection& conn, const kn::CorpusBundle& corpus,
                                         const kn::ProjectBundle& bundle, std::string_view organization_id,
                                         std::string_view project_id) {
  kn::ProofTable table = corpus.proofs;
  const auto evidence = TRY(collect_ite_evidence(conn, organization_id, project_id));
  // Both halves must match. A proof naming the right version with another digest is left out, and
  // a corpus proof of the same id then stays in place.
  for (const auto& [id, proof] : bundle.proofs)
    if (evidence.contains({proof.file_id, proof.source_sha})) table.insert_or_assign(id, proof);
  return table;
}

// The search goes on after a record whose digest differs, so with two records of the same id, one
// match is enough. The caller has checked that `records` is an array.
bool installation_record_matches(const json& records, const kn::Binding& binding) {
  for (const json& record : records) {
    if (!record.is_object()) continue;
    auto id = record.find("id");
    auto kind = record.find("kind");
    if (id == record.end() || !id->is_string() || id->get_ref<const std::string&>() != binding.installation_id) continue;
    if (kind == record.end() || !kind->is_string() || kind->get_ref<const std::string&>() != "installation") continue;
    if (canonical_digest(record) == binding.installation_fingerprint) return true;
  }
  return false;
}

// An open operation, no accepted state, another project id or no record list all answer false;
// only a failed read or an unparsable text is an error. The callers treat the two differently.
Result<bool> project_sync_state(Connection& conn, std::string_view project_id, const kn::Binding& binding) {
  if (TRY(database::has_open_operation(conn, protocol::EntityKind::kProject, project_id))) return false;
  auto text = TRY(database::sync_base_text(conn, protocol::EntityKind::kProject, project_id));
  if (!text) return false;
  auto state = qv::json::parse(*text);
  if (!state) return fail(unavailable());
  const json* project = member_at(*state, {"projectId"});
  if (project == nullptr || !project->is_string() || project->get_ref<const std::string&>() != project_id) return false;
  const json* records = member_at(*state, {"payload", "data", "records"});
  if (records == nullptr || !records->is_array()) return false;
  return installation_record_matches(*records, binding);
}

// Erases by id from the merged table, so a corpus proof under one of these ids goes too.
void withdraw_binding_proofs(kn::ProofTable& table, const kn::Binding& binding) {
  for (const auto& id : kn::binding_proof_ids(binding)) table.erase(id);
}

}  // namespace qv::commands::project_models
