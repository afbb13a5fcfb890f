#pragma once
// The fixed domain label that starts the SHA-256 input from which a mission entry's identifier is derived
// (mission id, book id, fiche, 0x00, installation). Entry identifiers travel between workstations in
// replicated entries and transmissions, so every workstation of a fleet must use these exact 28 ASCII
// bytes: changing them changes every entry identifier and makes entries from other workstations refused.

#include <string_view>

namespace qv::protocol {

inline constexpr std::string_view kSaisieDigestLabel = "quentrovia/mission-saisie/v1";
static_assert(kSaisieDigestLabel.size() == 28, "the label is 28 bytes");

}  // namespace qv::protocol
