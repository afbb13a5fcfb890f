/*
 * Writes the French texts shown when a clock is wrong. behind and clock_ahead_message join a gap,
 * the name of the reference time and an ending that tells how access returns; the other messages
 * are written whole, with clock_gap_text for their durations. Nothing here reads a clock or keeps
 * state: callers measure the gap and choose the case.
 */
#include "guards/clock_messages.hpp"

#include <limits>

namespace qv::guards {
namespace {

// Seen leaves the switch to share the last return; without a default, compilers can warn when a
// new peer has no case.
std::string_view peer_time(ClockPeer peer) {
  switch (peer) {
    case ClockPeer::Platform:
      return "l’heure de la plateforme";
    case ClockPeer::IdentityServer:
      return "l’heure du serveur d’identité";
    case ClockPeer::Seen:
      break;
  }
  return "l’heure déjà constatée";
}

// From this gap on (two days), the gap is written in days and hours.
constexpr std::int64_t kDaysFrom = 2 * 86'400;

// Serves both the late and the early clock, so its wording must fit either. Like the other endings
// it opens with the full stop of the sentence before it.
constexpr std::string_view kAfterCheck =
    ". Remettez-la à l’heure : l’accès reprend à la prochaine vérification de la connexion. Données conservées.";
constexpr std::string_view kBeforeSync =
    ". Remettez-la à l’heure pour synchroniser ; le travail sur ce poste continue. Données conservées.";
constexpr std::string_view kBeforeSyncProjectsClosed =
    ". Remettez-la à l’heure pour synchroniser ; d’ici là, les chantiers de ce poste restent inaccessibles. Données "
    "conservées.";
constexpr std::string_view kAfterSignIn = ". Remettez-la à l’heure, puis reconnectez-vous. Données conservées.";
constexpr std::string_view kProjectsOnceRight =
    ". Remettez-la à l’heure : l’accès aux chantiers reprend aussitôt. Données conservées.";
constexpr std::string_view kProjectsAfterSync =
    ". Remettez-la à l’heure, puis synchronisez pour recevoir l’autorisation des chantiers. Données conservées.";

std::string behind(std::int64_t gap, ClockPeer peer, std::string_view ending) {
  return "L’horloge de ce poste retarde de " + clock_gap_text(gap) + " sur " + std::string(peer_time(peer)) +
         std::string(ending);
}

}  // namespace

// The sign is dropped: -90 and 90 both read "1 min 30 s", so the sentence around it must give the
// direction.
std::string clock_gap_text(std::int64_t seconds) {
  // The most negative value has no opposite: it reads as the largest gap.
  if (seconds < 0) {
    seconds = seconds == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max() : -seconds;
  }
  if (seconds < 60) return std::to_string(seconds) + " s";
  if (seconds < 3600) {
    std::string out = std::to_string(seconds / 60) + " min";
    if (seconds % 60 != 0) out += " " + std::to_string(seconds % 60) + " s";
    return out;
  }
  // 172 799 s still reads "47 h 59 min" and 172 800 s reads "2 jours", so the plural below always
  // holds.
  if (seconds < kDaysFrom) {
    std::string out = std::to_string(seconds / 3600) + " h";
    // Leftover seconds are cut, not rounded: 11 159 s is 3 h, 5 min and 59 s, and reads "3 h 5
    // min".
    if ((seconds % 3600) / 60 != 0) out += " " + std::to_string((seconds % 3600) / 60) + " min";
    return out;
  }
  // Days from two on, so that a clock restarted years back reads as days, not as hundreds of thousands of hours.
  std::string out = std::to_string(seconds / 86'400) + " jours";
  // 180 000 s is two days and 7 200 s, hence "2 jours 2 h"; a remainder under one hour is left
  // out.
  if ((seconds % 86'400) / 3600 != 0) out += " " + std::to_string((seconds % 86'400) / 3600) + " h";
  return out;
}

std::string clock_behind_message(std::int64_t gap, ClockPeer peer) { return behind(gap, peer, kAfterCheck); }

std::string clock_behind_sync_message(std::int64_t gap, bool work_goes_on) {
  return behind(gap, ClockPeer::Platform, work_goes_on ? kBeforeSync : kBeforeSyncProjectsClosed);
}

std::string clock_right_again_message() {
  return "L’horloge de ce poste est de nouveau à l’heure : l’accès reprend à la prochaine vérification de la "
         "connexion. Données conservées.";
}

std::string clock_ahead_message(std::int64_t gap, ClockPeer peer, bool at_sign_in) {
  return "L’horloge de ce poste avance de " + clock_gap_text(gap) + " sur " + std::string(peer_time(peer)) +
         std::string(at_sign_in ? kAfterSignIn : kAfterCheck);
}

std::string clock_behind_access_message(std::int64_t gap, ClockPeer peer, bool page_stored) {
  return behind(gap, peer, page_stored ? kProjectsOnceRight : kProjectsAfterSync);
}

// The two durations are independent: lead 90 and wait 30 read "1 min 30 s" for the delay and "30
// s" for the time left.
std::string access_issued_ahead_message(std::int64_t lead, std::int64_t wait) {
  return "L’horloge de ce poste retarde de " + clock_gap_text(lead) +
         " sur l’heure de l’autorisation des chantiers, émise en avance : l’accès reprend de lui-même dans " +
         clock_gap_text(wait) + ". Données conservées.";
}

// The gap appears twice, as the distance between the two authorisations and as the wait, since the
// platform's clock needs that long to catch up.
std::string platform_clock_back_message(std::int64_t gap, bool work_goes_on) {
  return "L’horloge de la plateforme a reculé : l’autorisation des chantiers qu’elle envoie est antérieure de " +
         clock_gap_text(gap) + " à celle déjà reçue sur ce poste. La synchronisation reprend d’elle-même dans " +
         clock_gap_text(gap) +
         (work_goes_on ? " ; le travail sur ce poste continue. Données conservées."
                       : " ; d’ici là, les chantiers de ce poste restent inaccessibles. Données conservées.");
}

}  // namespace qv::guards
