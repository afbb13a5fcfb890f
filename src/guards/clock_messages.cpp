#include "guards/clock_messages.hpp"

namespace qv::guards {
namespace {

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

constexpr std::string_view kAfterCheck =
    ". Remettez-la à l’heure : l’accès reprend à la prochaine vérification de la connexion. Données conservées.";
constexpr std::string_view kBeforeSync =
    ". Remettez-la à l’heure pour synchroniser ; le travail sur ce poste continue. Données conservées.";
constexpr std::string_view kAfterSignIn = ". Remettez-la à l’heure, puis reconnectez-vous. Données conservées.";

}  // namespace

std::string clock_gap_text(std::int64_t seconds) {
  if (seconds < 0) seconds = -seconds;
  if (seconds < 60) return std::to_string(seconds) + " s";
  if (seconds < 3600) {
    std::string out = std::to_string(seconds / 60) + " min";
    if (seconds % 60 != 0) out += " " + std::to_string(seconds % 60) + " s";
    return out;
  }
  std::string out = std::to_string(seconds / 3600) + " h";
  if ((seconds % 3600) / 60 != 0) out += " " + std::to_string((seconds % 3600) / 60) + " min";
  return out;
}

std::string clock_behind_message(std::int64_t gap, ClockPeer peer) {
  return "L’horloge de ce poste retarde de " + clock_gap_text(gap) + " sur " + std::string(peer_time(peer)) +
         std::string(kAfterCheck);
}

std::string clock_behind_sync_message(std::int64_t gap) {
  return "L’horloge de ce poste retarde de " + clock_gap_text(gap) + " sur " +
         std::string(peer_time(ClockPeer::Platform)) + std::string(kBeforeSync);
}

std::string clock_right_again_message() {
  return "L’horloge de ce poste est de nouveau à l’heure : l’accès reprend à la prochaine vérification de la "
         "connexion. Données conservées.";
}

std::string clock_ahead_message(std::int64_t gap, ClockPeer peer, bool at_sign_in) {
  return "L’horloge de ce poste avance de " + clock_gap_text(gap) + " sur " + std::string(peer_time(peer)) +
         std::string(at_sign_in ? kAfterSignIn : kAfterCheck);
}

}  // namespace qv::guards
