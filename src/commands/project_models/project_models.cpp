// The project models command: status, run and history of the installed publication of one project.

#include "commands/project_models/project_models.hpp"

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "commands/knowledge/release.hpp"
#include "guards/scope.hpp"

namespace qv::commands::project_models {
namespace kn = qv::knowledge;
namespace release = qv::commands::knowledge;
using database::Connection;
using nlohmann::json;

namespace {

// Answers a pointer into `corpus.models`, valid only while that corpus lives and its list is
// unchanged; null when no model has the id.
const kn::Model* first_model(const kn::CorpusBundle& corpus, std::string_view id) {
  for (const kn::Model& m : corpus.models)
    if (m.id == id) return &m;
  return nullptr;
}

json optional_text(const std::optional<std::string>& v) { return v ? json(*v) : json(); }

// What status and run share. The bundle was checked against this very corpus, and the proofs were
// built from both, so the members belong together and must not be replaced one by one.
struct Prepared {
  kn::CorpusBundle corpus;
  kn::ProjectBundle bundle;
  bool stale = false;
  kn::ProofTable proofs;
  kn::ScopeFilter filter;
};

// The corpus and key come first because opening the publication needs both. The stored envelope is
// verified and checked again on each call, so a corpus installed since then can make a stored
// publication unusable.
Result<Prepared> prepare(Connection& conn, const ProfileIds& ids, std::string_view project_id, std::int64_t now) {
  Prepared p;
  p.corpus = TRY(release::load_installed_knowledge(conn));
  const auto key = TRY(release::knowledge_release_public_key());
  // Outside any transaction: the raised clock record stays even when the call is refused afterwards.
  TRY(observe_project_model_clock(conn, ids.organization_id, project_id, now));
  // The join on installed_version picks the one installed release among those stored for the
  // project.
  auto envelope = TRY(conn.query_optional<database::Blob>(
      "SELECT r.envelope FROM project_model_releases r JOIN project_model_state s ON s.organization_id="
      "r.organization_id AND s.project_id=r.project_id AND s.installed_version=r.version WHERE "
      "s.organization_id=?1 AND s.project_id=?2",
      ids.organization_id, project_id));
  if (!envelope) return fail(invalid(kNotInstalledMessage));
  const std::string_view text(reinterpret_cast<const char*>(envelope->data()), envelope->size());
  p.bundle = TRY(open_project_model_release(text, key, p.corpus));
  TRY(require_bundle_project(p.bundle, ids.organization_id, project_id));
  // Staleness is recorded, not refused, so that status can still show an expired publication; run
  // refuses it. A bundle expiring at 1000 is still current at 1000 and stale at 1001. An expired
  // corpus counts as much as an expired bundle.
  p.stale = p.bundle.expires_at < now || p.corpus.expires_at < now;
  p.proofs = TRY(build_proof_table(conn, p.corpus, p.bundle, ids.organization_id, project_id));
  p.filter = kn::ScopeFilter::library_and_project(ids.organization_id, std::string(project_id));
  return p;
}

json status_answer(Connection& conn, const Prepared& p, std::string_view project_id, std::int64_t now) {
  json bindings = json::array();
  json models = json::object();
  for (const auto& [id, binding] : p.bundle.bindings) {
    const kn::Model* model = first_model(p.corpus, binding.model_id);
    // Staleness settles the answer at once and spares the read of the project's record.
    bool applicable = !p.stale;
    if (applicable) {
      auto synced = project_sync_state(conn, project_id, binding);
      // A failed read counts as not applicable here, so one unreadable record does not cost the
      // whole status. The run action passes the same failure on.
      applicable = synced && *synced;
    }
    // The null test must stay ahead of the call, which dereferences the model. A binding whose
    // model is absent is still listed, as not applicable.
    applicable = applicable && model != nullptr &&
                 kn::decide_applicability(binding, *model, p.corpus.assertions, p.proofs, p.filter, now);
    json b = json::object();
    b["actor"] = optional_text(binding.actor);
    b["id"] = binding.id;
    b["installationId"] = binding.installation_id;
    b["modelId"] = binding.model_id;
    b["reviewedAt"] = binding.reviewed_at ? json(*binding.reviewed_at) : json();
    b["revision"] = binding.revision;
    b["validFrom"] = binding.valid_from;
    b["validUntil"] = binding.valid_until;
    bindings.push_back(json{{"applicable", applicable}, {"binding", std::move(b)}});
    // Models are keyed by id: two bindings to one model give two rows in `bindings` and a single
    // entry here.
    if (model != nullptr && !models.contains(model->id)) {
      json m = json::object();
      m["configuration"] = model->configuration;
      m["facts"] = json(std::vector<std::string>(model->facts.begin(), model->facts.end()));
      m["id"] = model->id;
      m["revision"] = model->revision;
      models[model->id] = std::move(m);
    }
  }
  json out = json::object();
  out["bindings"] = std::move(bindings);
  out["expiresAt"] = p.bundle.expires_at;
  out["models"] = std::move(models);
  out["referenceVersion"] = p.bundle.reference_version;
  out["stale"] = p.stale;
  out["version"] = p.bundle.version;
  return out;
}

}  // namespace

Result<json> project_models(AppState& state, std::string_view project_id, std::string_view action,
                            const std::optional<std::string>& binding_id,
                            const std::optional<kn::Scenario>& scenario) {
  auto scope = TRY(guards::enter(state));
  Connection& conn = scope.conn();
  const Clock& clock = scope.clock();
  const ProfileIds ids = TRY(profile_binding_ids(conn, project_id, clock));
  const std::int64_t now = clock.unix_seconds();
  // History is answered before prepare(), so past analyses can be listed with no publication
  // installed, and without the clock check.
  if (action == "history") return list_project_model_history(conn, ids.organization_id, project_id);

  Prepared p = TRY(prepare(conn, ids, project_id, now));
  if (action == "status") return status_answer(conn, p, project_id, now);
  // An unknown action is refused only after prepare(), whose own errors, such as a project not yet
  // synchronised, therefore come first.
  if (action != "run") return fail(invalid(kUnknownActionMessage));

  if (p.stale) return fail(invalid(kExpiredMessage));
  // An absent binding id is looked up as an empty one, which ends in the not-found message unless
  // a binding has that id.
  auto found = p.bundle.bindings.find(binding_id.value_or(std::string()));
  if (found == p.bundle.bindings.end()) return fail(invalid(kBindingNotFoundMessage));
  // `binding` and `model` refer into `p`, so its bundle and corpus must stay untouched until the
  // answer is built. Only `p.proofs` changes below.
  const kn::Binding& binding = found->second;
  const kn::Model* model = first_model(p.corpus, binding.model_id);
  if (model == nullptr) return fail(invalid(kModelNotFoundMessage));
  if (!scenario) return fail(invalid(kScenarioRequiredMessage));
  // An installation record that changed or is missing withdraws the binding's proofs: the evaluation goes
  // on, without them.
  if (!TRY(project_sync_state(conn, project_id, binding))) withdraw_binding_proofs(p.proofs, binding);
  auto outcome = kn::evaluate_applicability(binding, *model, *scenario, p.filter, p.corpus.assertions, p.proofs);
  if (!outcome) return fail(invalid(outcome.error().message()));
  // The outcome is answered only once recorded: if the insertion is refused, for an oversized text
  // or a scenario id already used, the run fails as a whole.
  TRY(project_model_history_insert(conn, ids.organization_id, project_id, *scenario, *outcome, p.bundle, now));

  json out = json::object();
  out["bundleVersion"] = p.bundle.version;
  out["historical"] = false;
  out["referenceVersion"] = p.bundle.reference_version;
  out["result"] = kn::binding_outcome_to_value(*outcome);
  return out;
}

}  // namespace qv::commands::project_models
