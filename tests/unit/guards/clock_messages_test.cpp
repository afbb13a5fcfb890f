// The refusals for the clock write the gap in hours and minutes, minutes and seconds, or seconds, leaving out a
// part that is zero, and say whose time the clock was measured against and what lifts the refusal.

#include "guards/clock_messages.hpp"

#include <gtest/gtest.h>


namespace unit_guards_clock_messages {
namespace {

TEST(ClockMessages, TheGapIsWrittenInItsLargestUnitsWithoutZeroParts) {
  const std::pair<std::int64_t, std::string> cases[] = {
      {0, "0 s"},          {59, "59 s"},      {60, "1 min"},       {61, "1 min 1 s"}, {90, "1 min 30 s"},
      {3599, "59 min 59 s"}, {3600, "1 h"},   {3659, "1 h"},       {3660, "1 h 1 min"}, {11'100, "3 h 5 min"},
      {97 * 3600, "97 h"}, {-120, "2 min"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(qv::guards::clock_gap_text(seconds), text) << seconds;
}

TEST(ClockMessages, EachSaysWhoseTimeAndWhatLiftsTheRefusal) {
  using qv::guards::ClockPeer;
  EXPECT_EQ(qv::guards::clock_behind_message(120),
            "L’horloge de ce poste retarde de 2 min sur l’heure déjà constatée. Remettez-la à l’heure : l’accès reprend "
            "à la prochaine vérification de la connexion. Données conservées.");
  // A page the platform issued ahead of this clock: only the synchronisation waits for the clock.
  EXPECT_EQ(qv::guards::clock_behind_sync_message(90),
            "L’horloge de ce poste retarde de 1 min 30 s sur l’heure de la plateforme. Remettez-la à l’heure pour "
            "synchroniser ; le travail sur ce poste continue. Données conservées.");
  EXPECT_EQ(qv::guards::clock_ahead_message(8 * 86'400, ClockPeer::IdentityServer, true),
            "L’horloge de ce poste avance de 192 h sur l’heure du serveur d’identité. Remettez-la à l’heure, puis "
            "reconnectez-vous. Données conservées.");
}

}  // namespace
}  // namespace unit_guards_clock_messages
