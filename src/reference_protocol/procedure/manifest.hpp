#pragma once
// The documentary server's signed procedure manifest and packages, and the two older local catalogue
// formats: their verification and reading, the purge list, the anti-rollback test, and the pictures of a
// document (listed in document order, embedded back from their bytes). No storage and no network here.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "domain/app_error.hpp"
#include "domain/closed_set.hpp"
#include "reference_protocol/procedure/document.hpp"
#include "reference_protocol/rfc3339.hpp"
#include "reference_protocol/signed_envelope.hpp"

namespace qv::reference_protocol::procedure {

inline constexpr std::string_view kInvalidPackageMessage =
    "Paquet de modes opératoires invalide. Cache précédent conservé.";
inline constexpr std::string_view kInvalidLocalCopyMessage =
    "Paquet de mode opératoire invalide. Copie locale conservée.";
inline constexpr std::string_view kServerUpdateMessage = "Mise à jour du serveur documentaire requise.";
inline constexpr std::string_view kOfflineMessage = "Ce mode opératoire n’est pas disponible hors ligne";

inline constexpr std::string_view kManifestKind = "quentrovia.procedure-manifest";
inline constexpr std::string_view kStoredCatalogKind = "quentrovia.procedure-metadata-cache";
inline constexpr std::string_view kPackageKind = "quentrovia.procedure";
inline constexpr std::string_view kSearchKind = "quentrovia.procedure-search";
inline constexpr std::uint64_t kMaxPackageBytes = 44'827'648;
inline constexpr std::uint64_t kManifestReplyCap = 11'185'834;
inline constexpr std::string_view kCapabilityQuery =
    "textStyles=1&manualBlocks=1&editorial=1&cellImages=1&largeImages=1&detachedImages=1";

// The states of a revision in the catalogue; the items keep the word, the rules read it once into this. Only a
// published revision is offered, searched and started.
enum class RevisionState : std::uint8_t { kPublished, kWithdrawn, kSuperseded };
inline constexpr std::array<std::string_view, 3> kRevisionStateWords = {"published", "withdrawn", "superseded"};
constexpr std::optional<RevisionState> revision_state(std::string_view word) {
  return word_in<RevisionState>(word, kRevisionStateWords);
}
// A catalogue item (an object) whose "state" is the published one.
bool is_published_item(const nlohmann::json& item);

inline AppError invalid_procedure_package_error() { return AppError::validation(kInvalidPackageMessage); }
inline AppError invalid_local_copy_error() { return AppError::validation(kInvalidLocalCopyMessage); }
inline AppError offline_procedure_error() { return AppError::validation(kOfflineMessage); }

// The built-in signing key; a build without one answers the invalid local copy error.
Result<ServerPublicKey> load_procedure_public_key(std::string_view pem);

// The verified manifest payload: signature, kind and schema version 3 (else the server update message),
// date, at most 5,000 items with unique revision and procedure ids, package digest and size, metadata texts
// and an empty "sections", and a readable purge list. Every other failure is the invalid-package error.
Result<nlohmann::json> verify_procedure_manifest(std::string_view bytes, const ServerPublicKey& key);

// The digests of "purgedSources" (none when the member is absent), in ascending order.
Result<std::set<std::string>> purged_procedure_sources(const nlohmann::json& value);

// True when the stored catalogue's instant is strictly later than the verified manifest's "checkedAt".
bool manifest_older_than_catalogue(std::optional<Instant> stored, const nlohmann::json& manifest);

// A catalogue's "checkedAt" as an instant, when it is an RFC 3339 text.
std::optional<Instant> catalogue_instant(const nlohmann::json& catalogue);

// A signed package of the current format: the envelope verified (payload at most 33,619,968 bytes), kind
// "quentrovia.procedure", integer "schemaVersion" 2, and its "document" read. Any failure: invalid package.
Result<Document> read_procedure_package(std::string_view envelope, const ServerPublicKey& key);

// Converts a catalogue of an older format (the version 2 cache wrapper or the version 1 signed catalogue),
// re-verifying every signature and validating every document: each item gets its package's "document"
// and "sourceDeleted", and loses "envelope". Any failure: the invalid-package error.
Result<nlohmann::json> migrate_procedure_cache(std::string_view bytes, const ServerPublicKey& key);

// The pictures of a document in document order: each block's own image, then its rich cells' images.
std::vector<const ImageAsset*> document_images(const Document& document);
std::vector<ImageAsset*> document_images(Document& document);

// Fills the data of every detached picture from `bytes_of` (absent: "Image absente"), checking each digest
// ("Empreinte image invalide"). Pictures that carry data are left alone.
using ImageBytes = std::function<std::optional<std::string>(std::string_view sha256)>;
std::optional<std::string_view> embed_images(Document& document, const ImageBytes& bytes_of);

// Images fetched for one download, by digest.
using FetchedImages = std::map<std::string, std::string>;

}  // namespace qv::reference_protocol::procedure
