// The text of a VT-book image read by the documentary server. The checks take the Store; the exchange runs
// without it, and nothing is stored: the server's reply goes back to the page unchanged (the shapes the page reads
// of it: ARCHITECTURE.md, "Replies of the documentary server that the page reads").

#include <span>

#include "cloud/central_session.hpp"
#include "cloud/documentary_client.hpp"
#include "commands/cahier_vt/cahier_vt.hpp"
#include "domain/encoding.hpp"
#include "domain/json/json.hpp"
#include "guards/guards.hpp"
#include "guards/scope.hpp"
#include "platform/peers.hpp"

namespace qv::commands::cahier_vt {
namespace {

constexpr std::string_view kOcrPath = "/v1/cahier-vt/ocr";
// 16 × 1024 × 1024, handed to documentary_send as the ceiling for the reply.
constexpr std::uint64_t kOcrReplyLimit = 16'777'216;
constexpr std::string_view kNotBoundMessage =
    "L’OCR Mistral passe par le serveur : connectez un profil synchronisé.";
constexpr std::string_view kNoConnectionMessage = "OCR indisponible : une connexion au serveur est nécessaire.";
constexpr std::string_view kServiceDownMessage =
    "OCR Mistral indisponible sur le serveur (clé non configurée ou service injoignable). Réessayez plus tard.";
constexpr std::string_view kInvalidReplyMessage = "Réponse OCR invalide.";

// The match is exact and case-sensitive: label passes, Label and an empty kind do not.
bool known_kind(std::string_view kind) {
  return kind == "label" || kind == "facade" || kind == "footers" || kind == "bordereau";
}

}  // namespace

// Gives the sentence that follows the HTTP code in the caller's message. A 503 has no case here:
// cahier_vt_ocr answers it before calling, and from elsewhere it would fall to the default.
std::string_view ocr_status_message(long status) {
  switch (status) {
    case 401:
      return "Session expirée : reconnectez votre profil synchronisé.";
    case 403:
      return "Accès refusé : vérifiez votre affectation au chantier et sa synchronisation.";
    case 404:
      return "La route OCR est indisponible sur le serveur. Contactez l’administrateur.";
    case 413:
      return "L’image dépasse la taille acceptée par le serveur.";
    case 429:
      return "Trop de demandes OCR. Réessayez dans quelques instants.";
    case 502:
    case 504:
      return "Le service OCR ne répond pas. Réessayez plus tard.";
    default:
      return "La lecture a échoué. Réessayez ou contactez l’administrateur.";
  }
}

Result<nlohmann::json> cahier_vt_ocr(App& app, std::string project_id, std::string kind, OcrImage image) {
  // Refused before the Store or the network is touched. An image of exactly kMaxOcrImageBytes
  // still passes; one byte more does not.
  if (!known_kind(kind) || image.bytes.empty() || image.bytes.size() > kMaxOcrImageBytes) {
    return fail(AppError::validation(kOcrImageInvalidMessage));
  }
  if (!app.state) return fail(AppError::storage(guards::kStoreUnavailableMessage));
  std::string organization;
  {
    auto scope = TRY(guards::enter(*app.state, {.writes = true, .project = project_id}));
    auto bound = TRY(bound_organization_id(scope.conn()));
    // A binding with an empty organization counts as none, since the request below names the
    // organization.
    if (!bound || bound->empty()) return fail(AppError::validation(kNotBoundMessage));
    // Moved to the outer variable, as bound and the scope end with this block and the body is
    // built after it.
    organization = std::move(*bound);
  }  // no network wait while the Store is held

  const cloud::CentralCredentials credentials = TRY(cloud::central_session(app));
  cloud::DocumentaryClient client = TRY(
      cloud::documentary_client(platform::peers_of(app), credentials.device_proof, cloud::DocumentaryTimeouts::Extended));
  client.options.cancel = nullptr;  // the reference library's cancel is not this reading's
  // documentary_get takes the method as an argument, so this builds a POST despite its name.
  platform::HttpRequest request = cloud::documentary_get(client, "POST", kOcrPath, credentials.access_token);
  request.headers.emplace_back("Content-Type", "application/json");
  const nlohmann::json body{
      {"images",
       nlohmann::json::array({{{"data", base64_encode(image.bytes)}, {"mime", image.mime}, {"name", image.name}}})},
      {"kind", kind},
      {"organizationId", organization},
      {"projectId", project_id}};
  request.body = json::to_text(body);
  // Emptied after the body has taken its base64 copy; clearing the bytes any earlier would send an
  // empty image.
  image.bytes = {};

  auto reply = cloud::documentary_send(client, request, kOcrReplyLimit,
                                       [](long status) { return status >= 200 && status <= 299; });
  if (!reply) {
    // The error is a variant: an AppError is passed on as it is, and whatever else it holds
    // becomes the message asking for a connection.
    if (auto* e = std::get_if<AppError>(&reply.error())) return fail(std::move(*e));
    return fail(AppError::validation(kNoConnectionMessage));
  }
  // Tested ahead of the general branch, which would otherwise give 503 the default sentence. That
  // branch turns 429 into OCR (HTTP 429) followed by the too-many-requests text.
  if (reply->status == 503) return fail(AppError::validation(kServiceDownMessage));
  if (reply->status < 200 || reply->status > 299) {
    return fail(AppError::validation("OCR (HTTP " + std::to_string(reply->status) + ") : " +
                                     std::string(ocr_status_message(reply->status))));
  }
  auto value = json::parse(reply->body);
  // Only the syntax is checked: a reply that parses is returned whatever its shape.
  if (!value) return fail(AppError::validation(kInvalidReplyMessage));
  return std::move(*value);
}

}  // namespace qv::commands::cahier_vt
