/*
 * Turns a status, a transport failure or a rejection body into an AppError carrying a French
 * sentence for the user. Replies enter through documentary_error_from_response, which sends a 403
 * to the choice by path and a 422 to the rejection table; whatever these do not settle falls back
 * to the sentence for the status. Transport failures have no status and go through
 * documentary_transport_message.
 */
#include "cloud/documentary_messages.hpp"

#include <string>

#include "domain/json/json.hpp"

namespace qv::cloud {
namespace {

constexpr std::string_view kLibraryKept = "La bibliothèque installée reste disponible ; aucun référentiel n’a été supprimé.";
constexpr std::string_view kReviewAdvice =
    "Le PDF doit être approuvé avant publication. Ouvrez ce lot dans « Documents à valider », examinez "
    "l’édition, puis approuvez-la et publiez ce même lot.";

struct Rejection {
  std::string_view error;
  std::string_view advice;
};

// The first column is compared with the server's "error" text as a whole, accents and typographic
// apostrophes included. If one character differs, the advice is lost and the user sees the plain
// HTTP 422 sentence, so these strings must change together with the server's.
constexpr Rejection kRejections[] = {
    {"Validation d’une autre révision",
     "L’approbation concerne une ancienne révision. Ouvrez ce lot dans l’administration, validez l’édition "
     "actuelle, puis publiez ce même lot. Ne réimportez pas le PDF."},
    {"Objet absent : publication non activée",
     "Un PDF du lot manque sur le serveur. Le transfert doit être terminé avant publication."},
    {"Référentiel supprimé réintroduit",
     "Ce lot réintroduit un identifiant de référentiel supprimé. Sa préparation doit être corrigée ; réessayer "
     "la publication ne suffit pas."},
    {"Validation métier de l’édition requise", kReviewAdvice},
    {"Revue métier requise : ouvrir les documents en attente dans l’administration", kReviewAdvice},
    {"Édition rejetée lors de la revue métier",
     "Cette édition a été rejetée lors de sa revue. Consultez sa décision dans « Documents à valider » avant de "
     "poursuivre."},
};

// A relative URL (a bare path) keeps everything before its query.
std::string_view bare_path(std::string_view url) { return url.substr(0, url.find('?')); }

}  // namespace

// The 403 case serves direct callers; documentary_error_from_response settles a 403 by path before
// it gets here.
AppError documentary_status_message(std::uint16_t status) {
  if (status == 403) return AppError::forbidden("Accès aux référentiels non autorisé : demandez-le à votre administrateur");
  if (status == 426)
    return AppError::validation(
        "Une mise à jour de Quentrovia Studio est nécessaire pour lire ces modes opératoires. Installez-la depuis "
        "le centre de mise à jour, puis relancez la synchronisation. Votre bibliothèque actuelle reste disponible.");
  return AppError::validation("Le serveur documentaire a répondu HTTP " + std::to_string(status) + ". Aucune activation partielle.");
}

// Only the first sentence depends on the cause; a cause other than Timeout or Connect keeps the
// general one.
AppError documentary_transport_message(const platform::HttpError& failure) {
  std::string_view first = "La requête documentaire n’a pas pu aboutir. Réessayez ; si le problème persiste, reconnectez-vous.";
  if (failure.cause == platform::HttpError::Cause::Timeout)
    first = "Le serveur documentaire n’a pas répondu dans le délai prévu. Réessayez dans quelques instants.";
  else if (failure.cause == platform::HttpError::Cause::Connect)
    first = "Connexion au serveur documentaire impossible. Vérifiez votre réseau, VPN ou proxy, puis réessayez.";
  return AppError::validation(std::string(first) + " " + std::string(kLibraryKept));
}

std::optional<AppError> documentary_rejection_message(std::string_view body) {
  auto doc = json::parse(body);
  // The type is tested before the lookup, so an array or a bare string gives no rejection, as does
  // text that does not parse.
  if (!doc || !doc->is_object()) return std::nullopt;
  auto it = doc->find("error");
  if (it == doc->end() || !it->is_string()) return std::nullopt;
  // Refers to the string inside doc, which stays alive until the message has been built from it.
  const std::string& error = it->get_ref<const std::string&>();
  for (const Rejection& r : kRejections)
    if (error == r.error)
      return AppError::validation("Publication refusée : " + error + ". " + std::string(r.advice));
  return std::nullopt;
}

// Exact names and prefixes are mixed: "/glossary" must match entirely, while "/ostrel/" covers
// what lies beneath it. The named catalogues answer Validation; only the general refusal at the
// end answers Forbidden.
AppError documentary_forbidden_message(std::string_view path) {
  if (path == "/glossary")
    return AppError::validation("Accès au glossaire non autorisé : demandez-le à votre administrateur");
  if (path == "/knowledge.json" || path.starts_with("/ostrel/"))
    return AppError::validation("Accès à O.S.T.R.E.L non autorisé : demandez-le à votre administrateur");
  if (path == "/ns1-symbols" || path == "/library.json" || path == "/manifest.sig" || path == "/manifest.json")
    return AppError::validation("Catalogue NS1 non autorisé : demandez-le à votre administrateur");
  // Sources are excluded from this sentence: "/procedures/12" gets it, while
  // "/procedures/source/12" falls through to the general refusal.
  if (path.starts_with("/procedures/") && !path.starts_with("/procedures/source/"))
    return AppError::validation("Accès aux modes opératoires non autorisé : demandez-le à votre administrateur");
  return AppError::forbidden("Accès aux référentiels non autorisé : demandez-le à votre administrateur");
}

AppError documentary_error_from_response(long status, std::string_view url, std::string_view body) {
  const auto code = static_cast<std::uint16_t>(status);
  if (status == 403) {
    const auto parts = platform::parse_url(url);
    // Callers may pass a full URL or a bare path. When parse_url gives nothing, the text is cut at
    // its query: "/glossary?v=2" becomes "/glossary" and still matches.
    return documentary_forbidden_message(parts ? std::string_view(parts->path) : bare_path(url));
  }
  // A body of exactly 4096 bytes is still parsed. A body cut short by a broken connection also
  // arrives here; unless the part received is complete JSON, it ends in the plain 422 sentence.
  if (status == 422 && body.size() <= kRejectionBodyCap)
    if (auto rejection = documentary_rejection_message(body)) return *rejection;
  return documentary_status_message(code);
}

}  // namespace qv::cloud
