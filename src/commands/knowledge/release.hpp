#pragma once
// Knowledge releases: the signed corpus the documentary server publishes, downloaded by `knowledge_sync`,
// installed under anti-rollback and clock rules, and loaded again (signature, strict JSON, reader and
// validation) by every command that needs it; nothing is cached between calls.
//
//   auto corpus = TRY(load_installed_knowledge(conn));   // or the refusal the command answers as it is
//
// The release key is the documentary server's key this build carries (a build constant).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "knowledge/corpus.hpp"
#include "reference_protocol/signed_envelope.hpp"

namespace qv {
struct App;
}

namespace qv::commands::knowledge {

inline constexpr std::string_view kUnavailableMessage = "Connaissances indisponibles ou incohérentes";
inline constexpr std::string_view kForbiddenMessage =
    "Accès à O.S.T.R.E.L non autorisé : demandez-le à votre administrateur";
inline constexpr std::string_view kNoReleaseMessage = "Aucun paquet de connaissances accessible pour le corpus courant";
inline constexpr std::string_view kTooLargeMessage = "Paquet trop volumineux";
inline constexpr std::string_view kSessionChangedMessage = "Session modifiée";
inline constexpr std::string_view kJsonTooLargeMessage = "JSON trop volumineux";
inline constexpr std::string_view kAmbiguousJsonMessage = "JSON ambigu ou invalide";
inline constexpr std::string_view kSchemaMessage = "Schéma JSON invalide";
inline constexpr std::string_view kClockWindowMessage = "Paquet expiré ou horloge incohérente";
inline constexpr std::string_view kRollbackMessage = "Retour arrière refusé";
inline constexpr std::string_view kSameVersionMessage = "Même version avec un contenu différent";
inline constexpr std::string_view kClockBackMessage = "Recul d’horloge détecté";
inline constexpr std::string_view kLibraryAheadMessage =
    "Synchronisez les connaissances correspondant à la bibliothèque actuelle";
inline constexpr std::string_view kNothingLoadableMessage =
    "Synchronisez les connaissances correspondant à cette bibliothèque";
inline constexpr std::string_view kInvalidOperationMessage = "Lot invalide.";
inline constexpr std::string_view kBrowserMessage = "Impossible d’ouvrir l’administration dans le navigateur.";

// The largest body read: one byte under the envelope of an 8 MiB payload (8388608 × 4 / 3 + 1024).
inline constexpr std::uint64_t kReleaseBodyLimit = 11'185'834;
// A clock reading may lag the last one by this much.
inline constexpr std::int64_t kClockToleranceSeconds = 60;

// The key that verifies knowledge releases and project model publications, parsed at every use.
Result<reference_protocol::ServerPublicKey> knowledge_release_public_key();

// Tests sign their own releases: while one of these lives, its key stands in for the build's.
class TestReleaseKey {
 public:
  explicit TestReleaseKey(std::string pem);
  ~TestReleaseKey();
  TestReleaseKey(const TestReleaseKey&) = delete;
  TestReleaseKey& operator=(const TestReleaseKey&) = delete;
};

// GET the documentary server's base + `path` with the central session's bearer token and device proof only
// (redirects never followed; 5 s to connect, 30 s in all), reading at most `limit` bytes of a 2xx body.
// A transport failure answers `transport`, a 403 `forbidden` when given, any other status outside 2xx
// `status`, a longer body "Paquet trop volumineux"; the central session's refusal as it is.
struct FetchMessages {
  AppError transport;
  std::optional<AppError> forbidden;
  AppError status;
};
Result<std::string> fetch_release(App& app, std::string_view path, std::uint64_t limit, const FetchMessages& messages);

// Verifies an envelope and reads its corpus (steps shared by installation and loading): the verifier's
// message, "JSON trop volumineux", "JSON ambigu ou invalide", "Schéma JSON invalide" or
// "Connaissances indisponibles ou incohérentes" (a corpus its validation refuses).
struct OpenedRelease {
  qv::knowledge::CorpusBundle bundle;
  std::vector<std::uint8_t> payload;  // the verified payload bytes
};
Result<OpenedRelease> open_knowledge_release(std::string_view envelope, const reference_protocol::ServerPublicKey& key);

// Verifies, checks and stores a downloaded release; answers {"assertions","corpusVersion","models","version"}.
Result<nlohmann::json> install_knowledge_release(database::Connection& conn, std::string_view envelope,
                                                 const reference_protocol::ServerPublicKey& key, std::int64_t now);

// The installed release, verified and validated again.
Result<qv::knowledge::CorpusBundle> load_installed_knowledge(database::Connection& conn);

// The commands.
Result<nlohmann::json> knowledge_sync(App& app);
Status open_document_review_admin(App& app, const std::optional<std::string>& operation_id);

}  // namespace qv::commands::knowledge
