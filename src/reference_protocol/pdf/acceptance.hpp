#pragma once
// The acceptance rule of every PDF that enters the reference library, the object store or the procedure
// sources: the page count (1 to 10,000) or the fixed message that says why the file is refused. The check
// reads the file with the PDF module, so it lives in platform (platform/pdf/acceptance.hpp).

#include <cstdint>

#include "reference_protocol/verdict.hpp"

namespace qv::reference_protocol {

inline constexpr std::uint32_t kPdfMaxPages = 10'000;

inline constexpr Message kNotPdfMessage = "Ce fichier n’est pas un PDF.";
inline constexpr Message kPdfUnreadableMessage = "PDF corrompu ou protégé : import refusé.";
inline constexpr Message kPdfBadProtectionMessage = "Protection PDF invalide.";
inline constexpr Message kPdfUnsupportedProtectionMessage = "Dictionnaire de protection PDF non pris en charge.";
inline constexpr Message kPdfTruncatedMessage = "PDF tronqué.";
inline constexpr Message kPdfAmbiguousProtectionMessage = "Protection PDF ambiguë.";
inline constexpr Message kPdfProtectedUnreadableMessage = "PDF protégé illisible.";
inline constexpr Message kPdfPasswordMessage =
    "PDF protégé par un mot de passe de lecture : fournissez une copie accessible autorisée.";
inline constexpr Message kPdfPageCountMessage = "Nombre de pages PDF invalide.";

}  // namespace qv::reference_protocol
