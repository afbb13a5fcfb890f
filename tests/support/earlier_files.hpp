#pragma once
// The files an earlier build of the program wrote (tests/fixtures/earlier_builds): what the maker wrote into
// them (tests/support/earlier_files_maker.cpp, through that build's own ipc front), and what the tests read
// back with this one. Each fixture folder holds "local" (the data folder of a local-mode workstation) and
// "central" (that of a workstation signed in to the loopback platform, with "vault.json", the Secret Service
// entries it left); each of them "made.json", the ids and file digests of what was written.

#include <array>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sodium.h>

#include "database/cipher/profile_key.hpp"
#include "support/pdf_objects.hpp"

namespace qv::test::earlier {

inline const nlohmann::json kAdminLogin = {{"username", "admin"}, {"password", "un mot de passe solide"}};

inline constexpr const char* kProjectName = "Poste 12";
inline constexpr const char* kOtherProjectName = "Poste 13";
inline constexpr const char* kSiteName = "Gare de Lyon-Vaise";
inline constexpr const char* kInstallationName = "PN 4";
inline constexpr const char* kCompanyName = "Signaux Nord";
inline constexpr const char* kMaintenanceMark = "P 12";
inline constexpr const char* kAnomalySubject = "Relais";
inline constexpr const char* kCableName = "C 1";
inline constexpr const char* kPlanName = "Situation nord";
inline constexpr const char* kPlanningTitle = "Visite PN 4";
inline constexpr const char* kReferenceNumber = "IN 2080";
inline constexpr const char* kDocumentTitle = "Plan de situation";
inline constexpr const char* kBatteryNotes = "Batterie du PN 4";
// The VT book: the fixture book (tests/fixtures/cahier_vt/book.json) numbered so, its reserve "res-2" lifted.
inline constexpr const char* kBookNumber = "12";
inline constexpr const char* kBookIndice = "A";
inline constexpr const char* kLiftedReserve = "res-2";
// Its reserve "res-1", lifted then reopened; the reserve raised after, with a photo.
inline constexpr const char* kReopenedReserve = "res-1";
inline constexpr const char* kRaisedReserve = "res-3";
inline constexpr const char* kMapFeatureTitle = "Zone de travaux";
// The seed of the loopback identity server's keys, and so of the permit's: the tests stand in for the servers a
// profile was made against, at the loopback address its settings name.
inline constexpr const char* kPeersKeySeed = "earlier-builds";
// The reserve an act of the shared book adds (central profile only).
inline constexpr const char* kActReserve = "res-act";

// A small PDF the plan source, the project document and the library reference are made of: `pages` empty pages.
inline std::string small_pdf(int pages) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(3 + i) + " 0 R ";
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  for (int i = 0; i < pages; ++i) objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>");
  return pdf_from_objects(objects);
}

// A profile's key as the account service registers it for the profile's folder: the 32 bytes the vault keeps
// under "profile-key:<identifier>", and the SHA-256 of the identifier (the folder's name).
inline qv::database::SharedProfileKey profile_key(const std::string& key, const std::string& identifier) {
  std::array<std::uint8_t, 32> key_id{};
  crypto_hash_sha256(key_id.data(), reinterpret_cast<const unsigned char*>(identifier.data()), identifier.size());
  return std::make_shared<const qv::database::ProfileKey>(
      std::span<const std::uint8_t, 32>(reinterpret_cast<const std::uint8_t*>(key.data()), 32),
      std::span<const std::uint8_t, 32>(key_id));
}

}  // namespace qv::test::earlier
