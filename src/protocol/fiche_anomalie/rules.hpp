#pragma once
// The rules of anomaly sheets: whether one sheet is well formed (`validate_fiche_anomalie`, one French
// message for the first fault) and whether the acting account may store it over the stored version
// (`authorize_fiche_anomalie`, one `fa_` code). Pure decisions on their inputs: no storage, no clock.

#include <array>
#include <optional>
#include <string_view>

#include "protocol/fiche_anomalie/fiche.hpp"

namespace qv::protocol::fiche_anomalie {

inline constexpr std::string_view kBadNumberMessage = "numéro de FA invalide";
inline constexpr std::string_view kUnknownWordMessage = "statut ou origine inconnu";
inline constexpr std::string_view kBadSubjectMessage = "objet manquant ou trop long";
inline constexpr std::string_view kNoPosteMessage = "poste / centre manquant";
inline constexpr std::string_view kTextTooLongMessage = "texte trop long";
inline constexpr std::string_view kBadPhotosMessage = "photos invalides (12 au plus)";
inline constexpr std::string_view kBadReserveMessage = "réserve d'origine invalide";
inline constexpr std::string_view kBadSignatureMessage = "signature incomplète (nom et date AAAA-MM-JJ)";
inline constexpr std::string_view kBadDecisionMessage = "décision MOE invalide";
inline constexpr std::string_view kBadClosureMessage = "clôture incomplète (nom et date)";
inline constexpr std::string_view kMissingStepMessage = "étape manquante pour ce statut";

inline constexpr std::uint32_t kMaxNumber = 99'999;
inline constexpr std::size_t kMaxPhotos = 12;

// Length at most `max` bytes and no NUL byte.
bool check_text_length(std::string_view text, std::size_t max);

// Name not blank (at most 300 bytes), function at most 300 bytes, a calendar date, account at most 100
// bytes; no NUL anywhere.
bool signature_complete(const Signature& signature);

// Nothing for a valid sheet, else the message of the first fault, in the order of the checks.
std::optional<std::string_view> validate_fiche_anomalie(const FicheAnomalie& sheet);
inline bool fiche_anomalie_is_valid(const FicheAnomalie& sheet) { return !validate_fiche_anomalie(sheet); }

// The refusal codes of `authorize_fiche_anomalie`.
inline constexpr std::string_view kFaInvalid = "fa_invalid";
inline constexpr std::string_view kFaManagerRequired = "fa_manager_required";
inline constexpr std::string_view kFaIdentityImmutable = "fa_identity_immutable";
inline constexpr std::string_view kFaClosed = "fa_closed";
inline constexpr std::string_view kFaSentFrozen = "fa_sent_frozen";
inline constexpr std::string_view kFaInvalidCreation = "fa_invalid_creation";

// Numbering class of an origin: "controles" for exactly "Contrôles", "vt" for every other origin.
inline constexpr std::string_view kClassVt = "vt";
inline constexpr std::string_view kClassChecks = "controles";
std::string_view fa_numbering_class(std::string_view origin);

// Nothing when the acting account (`actor`, compared with `createdBy`) may store `sheet` over `stored`
// (none for a creation); `manager` is false for a VT agent. Otherwise one of the six codes above.
std::optional<std::string_view> authorize_fiche_anomalie(const FicheAnomalie& sheet,
                                                         const std::optional<FicheAnomalie>& stored,
                                                         std::string_view actor, bool manager);

}  // namespace qv::protocol::fiche_anomalie
