#pragma once
// Field missions: the order that entrusts VT-book fiches to one agent (`Mission`, its `Target`s with their
// `Review` and `Withdrawal`, the agent's `Transmission` of `SaisieRef`s) and the agent's entry per fiche
// (`MissionSaisie`). Reading checks the JSON shape only; the mission rules judge the contents.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/closed_set.hpp"
#include "protocol/cahier_vt/fiche.hpp"
#include "protocol/cahier_vt/io.hpp"
#include "protocol/cahier_vt/reserve.hpp"

namespace qv::protocol::mission {

using ReadError = qv::json::ReadError;
template <class T>
using ReadResult = qv::json::ReadResult<T>;

inline constexpr unsigned kLeftOutWhenEmpty = qv::json::kDefault | qv::json::kOmitDefault;

struct Review {
  std::string by;
  std::string by_name;
  std::string at;
  std::string decision;  // "validee" or "a_reprendre"
  std::string reason;
  bool operator==(const Review&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Review", field("by", &Review::by), field("byName", &Review::by_name), field("at", &Review::at),
                  field("decision", &Review::decision), field("reason", &Review::reason, kLeftOutWhenEmpty));
  }
};

struct Withdrawal {
  std::string by;
  std::string by_name;
  std::string at;
  std::string reason;
  bool kept = false;
  bool operator==(const Withdrawal&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Withdrawal", field("by", &Withdrawal::by), field("byName", &Withdrawal::by_name),
                  field("at", &Withdrawal::at), field("reason", &Withdrawal::reason, kLeftOutWhenEmpty),
                  field("kept", &Withdrawal::kept));
  }
};

// One entrusted fiche of one VT book, or one installation of it. Its key (book, fiche, installation) never
// changes at a given position of the mission.
struct Target {
  qv::json::Uuid cahier_id;
  std::string fiche;
  std::optional<std::string> installation;
  std::optional<Withdrawal> withdrawn;
  std::optional<Review> review;
  bool operator==(const Target&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Target", field("cahierId", &Target::cahier_id), field("fiche", &Target::fiche),
                  field("installation", &Target::installation, kLeftOutWhenEmpty),
                  field("withdrawn", &Target::withdrawn, kLeftOutWhenEmpty),
                  field("review", &Target::review, kLeftOutWhenEmpty));
  }
};

struct SaisieRef {
  qv::json::Uuid entity_id;
  std::string digest;
  bool operator==(const SaisieRef&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("SaisieRef", field("entityId", &SaisieRef::entity_id), field("digest", &SaisieRef::digest));
  }
};

struct Transmission {
  std::string at;
  std::vector<SaisieRef> saisies;
  std::string motif;
  bool operator==(const Transmission&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Transmission", field("at", &Transmission::at), field("saisies", &Transmission::saisies),
                  field("motif", &Transmission::motif, kLeftOutWhenEmpty));
  }
};

inline constexpr std::string_view kStateAttribuee = "attribuee";
inline constexpr std::string_view kStateTransmise = "transmise";
inline constexpr std::string_view kStateAnnulee = "annulee";
// The states of a mission; the record keeps the word, the rules read it once into this.
enum class MissionState : std::uint8_t { kAttribuee, kTransmise, kAnnulee };
inline constexpr std::array<std::string_view, 3> kMissionStateWords = {kStateAttribuee, kStateTransmise, kStateAnnulee};
constexpr std::optional<MissionState> mission_state(std::string_view word) {
  return word_in<MissionState>(word, kMissionStateWords);
}
inline constexpr std::string_view kDecisionValidee = "validee";
inline constexpr std::string_view kDecisionAReprendre = "a_reprendre";

struct Mission {
  std::uint32_t number = 0;
  std::string assignee;
  std::string assignee_name;
  std::string instructions;
  std::vector<Target> targets;
  std::string state;
  std::optional<Transmission> transmission;
  std::string created_by;
  std::string created_by_name;
  std::string created_at;
  std::string updated_at;
  bool operator==(const Mission&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Mission", field("number", &Mission::number), field("assignee", &Mission::assignee),
                  field("assigneeName", &Mission::assignee_name),
                  field("instructions", &Mission::instructions, kLeftOutWhenEmpty),
                  field("targets", &Mission::targets), field("state", &Mission::state),
                  field("transmission", &Mission::transmission, kLeftOutWhenEmpty),
                  field("createdBy", &Mission::created_by), field("createdByName", &Mission::created_by_name),
                  field("createdAt", &Mission::created_at), field("updatedAt", &Mission::updated_at));
  }
};

inline bool mission_cancelled(const Mission& mission) { return mission_state(mission.state) == MissionState::kAnnulee; }

// The agent's entry for one target: the whole fiche as filled, the reserves raised, and the device hold.
struct MissionSaisie {
  qv::json::Uuid mission_id;
  qv::json::Uuid cahier_id;
  std::optional<std::string> installation;
  std::string author;
  std::string author_name;
  cahier_vt::Fiche fiche;
  std::vector<cahier_vt::Reserve> reserves;
  std::string updated_at;
  std::optional<std::string> device;
  std::uint32_t claim = 0;
  bool late = false;
  bool operator==(const MissionSaisie&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("MissionSaisie", field("missionId", &MissionSaisie::mission_id),
                  field("cahierId", &MissionSaisie::cahier_id),
                  field("installation", &MissionSaisie::installation, kLeftOutWhenEmpty),
                  field("author", &MissionSaisie::author), field("authorName", &MissionSaisie::author_name),
                  field("fiche", &MissionSaisie::fiche), field("reserves", &MissionSaisie::reserves, kLeftOutWhenEmpty),
                  field("updatedAt", &MissionSaisie::updated_at),
                  field("device", &MissionSaisie::device, kLeftOutWhenEmpty),
                  field("claim", &MissionSaisie::claim, kLeftOutWhenEmpty),
                  field("late", &MissionSaisie::late, kLeftOutWhenEmpty));
  }
};

QV_CAHIER_VT_RECORD_IO(mission, Mission);
QV_CAHIER_VT_RECORD_IO(mission_target, Target);
QV_CAHIER_VT_RECORD_IO(mission_review, Review);
QV_CAHIER_VT_RECORD_IO(mission_withdrawal, Withdrawal);
QV_CAHIER_VT_RECORD_IO(transmission, Transmission);
QV_CAHIER_VT_RECORD_IO(saisie_ref, SaisieRef);
QV_CAHIER_VT_RECORD_IO(mission_saisie, MissionSaisie);

// Neither withdrawn nor validated.
bool target_is_open(const Target& target);
// Not cancelled, with at least one open target.
bool mission_is_active(const Mission& mission);

// The target an entry fills: its book, fiche id and installation; no withdrawal, no review.
Target saisie_target(const MissionSaisie& saisie);
// The 16 bytes of an entry's identifier: the first half of SHA-256 over the fixed label, the mission id,
// the book id, the fiche id, one zero byte and the installation.
std::array<std::uint8_t, 16> saisie_digest(const qv::json::Uuid& mission_id, const Target& target);
qv::json::Uuid saisie_id(const qv::json::Uuid& mission_id, const Target& target);
// SHA-256 (64 lower-case hex digits) of the entry's compact text with `late` false.
std::string saisie_content_digest(const MissionSaisie& saisie);

}  // namespace qv::protocol::mission

// Compiled once, in records.cpp.
QV_JSON_COMPILED_APART(qv::protocol::mission::Mission)
QV_JSON_COMPILED_APART(qv::protocol::mission::MissionSaisie)
