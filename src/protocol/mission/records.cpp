/*
 * Derives the identifier and the content digest of an agent's entry, and tells whether targets and
 * missions still await work. The identifier depends only on the mission and the target's key, so
 * the same target gives the same one each time, while the content digest follows what was filled
 * in. Both go through sha256_hex.
 */
#include "protocol/mission/records.hpp"

#include "domain/json/compile_apart.hpp"

#include "domain/encoding.hpp"
#include "protocol/mission_digest.hpp"

namespace qv::protocol::mission {

QV_CAHIER_VT_RECORD_IO_DEFINE(mission, Mission)
QV_CAHIER_VT_RECORD_IO_DEFINE(mission_target, Target)
QV_CAHIER_VT_RECORD_IO_DEFINE(mission_review, Review)
QV_CAHIER_VT_RECORD_IO_DEFINE(mission_withdrawal, Withdrawal)
QV_CAHIER_VT_RECORD_IO_DEFINE(transmission, Transmission)
QV_CAHIER_VT_RECORD_IO_DEFINE(saisie_ref, SaisieRef)
QV_CAHIER_VT_RECORD_IO_DEFINE(mission_saisie, MissionSaisie)

bool target_is_open(const Target& target) {
  // Withdrawal wins over any review. A target sent back for rework stays open, since only the
  // validating decision closes it.
  if (target.withdrawn) return false;
  return !(target.review && target.review->decision == kDecisionValidee);
}

bool mission_is_active(const Mission& mission) {
  if (mission_cancelled(mission)) return false;
  for (const Target& t : mission.targets)
    if (target_is_open(t)) return true;
  return false;
}

Target saisie_target(const MissionSaisie& saisie) {
  return Target{saisie.cahier_id, saisie.fiche.id, saisie.installation, std::nullopt, std::nullopt};
}

std::array<std::uint8_t, 16> saisie_digest(const qv::json::Uuid& mission_id, const Target& target) {
  std::string input;
  // 33 is two 16-byte UUIDs plus the zero separator.
  input.reserve(kSaisieDigestLabel.size() + 33 + target.fiche.size() +
                (target.installation ? target.installation->size() : 0));
  input.append(kSaisieDigestLabel);
  input.append(reinterpret_cast<const char*>(mission_id.bytes.data()), mission_id.bytes.size());
  input.append(reinterpret_cast<const char*>(target.cahier_id.bytes.data()), target.cahier_id.bytes.size());
  input.append(target.fiche);
  // The separator keeps fiche "a" with installation "bc" apart from fiche "ab" with installation
  // "c".
  input.push_back('\0');
  if (target.installation) input.append(*target.installation);
  const std::string hex = sha256_hex(std::string_view(input));
  std::array<std::uint8_t, 16> out{};
  // Two hex digits make one byte, so "1f" becomes 1*16+15 = 31; 32 of the 64 digits are read.
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<std::uint8_t>(hex_value(hex[2 * i]) * 16 + hex_value(hex[2 * i + 1]));
  return out;
}

qv::json::Uuid saisie_id(const qv::json::Uuid& mission_id, const Target& target) {
  return qv::json::Uuid{saisie_digest(mission_id, target)};
}

std::string saisie_content_digest(const MissionSaisie& saisie) {
  if (!saisie.late) return sha256_hex(std::string_view(mission_saisie_to_json(saisie)));
  // The flag is cleared on a copy, so an entry digests the same whether or not it is marked late.
  MissionSaisie copy = saisie;
  copy.late = false;
  return sha256_hex(std::string_view(mission_saisie_to_json(copy)));
}

}  // namespace qv::protocol::mission

QV_JSON_COMPILE_APART(qv::protocol::mission::Mission)
QV_JSON_COMPILE_APART(qv::protocol::mission::MissionSaisie)
