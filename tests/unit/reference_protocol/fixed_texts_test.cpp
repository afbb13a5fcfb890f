// The texts and figures that users and peers rely on, written out here as they are fixed: the tests
// that use the named constants would follow any change of them, these do not.

#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "reference_protocol/catalog.hpp"
#include "reference_protocol/pdf/acceptance.hpp"

namespace unit_reference_protocol_fixed_texts {
namespace {

TEST(ReferenceTexts, AreTheFixedTexts) {
  const std::pair<std::string_view, std::string_view> texts[] = {
      {qv::reference_protocol::kNotPdfMessage, "Ce fichier n’est pas un PDF."},
      {qv::reference_protocol::kPdfAmbiguousProtectionMessage, "Protection PDF ambiguë."},
      {qv::reference_protocol::kPdfBadProtectionMessage, "Protection PDF invalide."},
      {qv::reference_protocol::kPdfPageCountMessage, "Nombre de pages PDF invalide."},
      {qv::reference_protocol::kPdfPasswordMessage, "PDF protégé par un mot de passe de lecture : fournissez une copie accessible autorisée."},
      {qv::reference_protocol::kPdfProtectedUnreadableMessage, "PDF protégé illisible."},
      {qv::reference_protocol::kPdfTruncatedMessage, "PDF tronqué."},
      {qv::reference_protocol::kPdfUnreadableMessage, "PDF corrompu ou protégé : import refusé."},
      {qv::reference_protocol::kPdfUnsupportedProtectionMessage, "Dictionnaire de protection PDF non pris en charge."},
      {qv::reference_protocol::kLibraryId, "com.quentrovia.studio.references"},
  };
  for (const auto& [used, fixed] : texts) EXPECT_EQ(used, fixed);
}

}  // namespace

}  // namespace unit_reference_protocol_fixed_texts
