#include "reference_protocol/loading.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "domain/encoding.hpp"
#include "domain/text.hpp"
#include "reference_protocol/rfc3339.hpp"
#include "reference_protocol/validation.hpp"

namespace qv::reference_protocol {
namespace {

constexpr std::int64_t kClockTolerance = 300;

using qv::text::as_text;

}  // namespace

Verdict<LoadedCatalog> load_signed_catalog(std::string_view envelope_text, const ServerPublicKey& key) {
  auto payload = verify_signed_payload(envelope_text, key);
  if (!payload) return std::unexpected(payload.error());
  const std::string_view text = as_text(*payload);
  if (!reject_duplicate_keys(text)) return refuse("JSON ambigu ou invalide");
  if (auto bootstrap = bootstrap_from_json(text)) {
    if (bootstrap->schema_version != 1 || bootstrap->library_version != 0 || !bootstrap->documents.empty())
      return refuse("Amorçage invalide");
    return LoadedCatalog{std::move(*payload), BootstrapMarker{}};
  }
  auto catalog = catalog_from_json(text);
  if (!catalog) return refuse("Schéma JSON invalide");
  QV_CHECK(validate_catalog(*catalog));
  return LoadedCatalog{std::move(*payload), std::move(*catalog)};
}

Check check_catalog_freshness(const Catalog& catalog, std::chrono::system_clock::time_point now,
                              std::optional<std::chrono::system_clock::time_point> last_observed) {
  const Instant at = Instant::from(now);
  auto published = parse_rfc3339(catalog.published_at);
  if (!published) return refuse("Date invalide");
  if (at < published->plus_seconds(-kClockTolerance)) return refuse("Horloge locale incohérente");
  if (last_observed && at < Instant::from(*last_observed).plus_seconds(-kClockTolerance))
    return refuse("Horloge locale incohérente");
  auto expires = parse_rfc3339(catalog.expires_at);
  if (!expires) return refuse("Date invalide");
  if (at >= *expires) return refuse("Métadonnées expirées");
  return {};
}

Check check_catalog_rollback(const Catalog& catalog, std::span<const std::uint8_t> payload,
                             std::uint64_t installed_version, std::string_view installed_digest) {
  if (catalog.library_version < installed_version) return refuse("Retour arrière refusé");
  if (catalog.library_version > installed_version) return {};
  if (qv::sha256_hex(payload) == installed_digest) return {};
  auto canonical = canonical_catalog_json(catalog);
  if (canonical && qv::sha256_hex(*canonical) == installed_digest) return {};
  return refuse("Même version avec un contenu différent");
}

std::optional<std::string> canonical_catalog_json(const Catalog& catalog) {
  bool any = false;
  for (const auto& document : catalog.documents)
    for (const auto& edition : document.editions) any = any || edition.metadata.contains("previousReference");
  if (!any) return std::nullopt;
  Catalog copy = catalog;
  for (auto& document : copy.documents)
    for (auto& edition : document.editions) edition.metadata.erase("previousReference");
  return catalog_to_json(copy);
}

Check check_catalog_history(const Catalog& installed, const Catalog& incoming) {
  // 1. Published NS1 versions stay, unchanged.
  if (installed.ns1) {
    if (!incoming.ns1) return refuse("Historique NS1 absent");
    const auto& old_versions = installed.ns1->versions;
    const auto& new_versions = incoming.ns1->versions;
    for (const auto& version : old_versions)
      if (std::find(new_versions.begin(), new_versions.end(), version) == new_versions.end())
        return refuse("Version NS1 publiée modifiée ou absente");
  }
  // 2. Purge orders stay, unchanged.
  for (const auto& purge : installed.purges)
    if (std::find(incoming.purges.begin(), incoming.purges.end(), purge) == incoming.purges.end())
      return refuse("Ordre de suppression absent ou modifié");
  // 3. A new purge order names every installed file of its document.
  std::unordered_map<std::string_view, const Document*> installed_documents;
  for (const auto& document : installed.documents) installed_documents.emplace(document.id, &document);
  for (const auto& purge : incoming.purges) {
    if (std::find(installed.purges.begin(), installed.purges.end(), purge) != installed.purges.end()) continue;
    auto document = installed_documents.find(purge.document_id);
    if (document == installed_documents.end()) continue;
    for (const auto& edition : document->second->editions)
      for (const auto& file : edition.files) {
        PurgedFile wanted{file.id, file.sha256};
        if (std::find(purge.files.begin(), purge.files.end(), wanted) == purge.files.end())
          return refuse("Fichiers de suppression différents du référentiel signé");
      }
  }
  // 4. Documents stay unless purged, with their editions, files and validations.
  std::unordered_set<std::string_view> purged;
  for (const auto& purge : incoming.purges) purged.insert(purge.document_id);
  std::unordered_map<std::string_view, const Document*> incoming_documents;
  for (const auto& document : incoming.documents) incoming_documents.emplace(document.id, &document);
  for (const auto& document : installed.documents) {
    if (purged.contains(document.id)) continue;
    auto found = incoming_documents.find(document.id);
    if (found == incoming_documents.end()) return refuse("Notice absente sans historique");
    const auto& new_editions = found->second->editions;
    for (const auto& edition : document.editions) {
      auto match = std::find_if(new_editions.begin(), new_editions.end(),
                                [&](const Edition& e) { return e.id == edition.id; });
      if (match == new_editions.end()) return refuse("Édition historique absente");
      for (const auto& file : edition.files)
        if (std::find(match->files.begin(), match->files.end(), file) == match->files.end())
          return refuse("Ancien fichier remplacé ou absent");
      for (const auto& validation : edition.validations)
        if (std::find(match->validations.begin(), match->validations.end(), validation) == match->validations.end())
          return refuse("Validation historique modifiée");
    }
  }
  return {};
}

}  // namespace qv::reference_protocol
