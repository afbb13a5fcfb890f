// The refusals for the clock write the gap in days and hours, hours and minutes, minutes and seconds, or
// seconds, leaving out a part that is zero, and say whose time the clock was measured against and what lifts
// the refusal.

#include "guards/clock_messages.hpp"

#include <limits>

#include <gtest/gtest.h>


namespace unit_guards_clock_messages {
namespace {

TEST(ClockMessages, TheGapIsWrittenInItsLargestUnitsWithoutZeroParts) {
  const std::pair<std::int64_t, std::string> cases[] = {
      {0, "0 s"},          {59, "59 s"},      {60, "1 min"},       {61, "1 min 1 s"}, {90, "1 min 30 s"},
      {3599, "59 min 59 s"}, {3600, "1 h"},   {3659, "1 h"},       {3660, "1 h 1 min"}, {11'100, "3 h 5 min"},
      {-120, "2 min"},
      // Hours up to two days, days from then on.
      {2 * 86'400 - 1, "47 h 59 min"}, {2 * 86'400, "2 jours"}, {97 * 3600, "4 jours 1 h"},
      {8 * 86'400, "8 jours"}, {8 * 86'400 + 3599, "8 jours"},
      // A clock restarted in 2001 by a dead battery, in 2027.
      {820'187'400, "9492 jours 21 h"},
      {std::numeric_limits<std::int64_t>::min(), "106751991167300 jours 15 h"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(qv::guards::clock_gap_text(seconds), text) << seconds;
}

TEST(ClockMessages, EachSaysWhoseTimeAndWhatLiftsTheRefusal) {
  using qv::guards::ClockPeer;
  EXPECT_EQ(qv::guards::clock_behind_message(120),
            "L’horloge de ce poste retarde de 2 min sur l’heure déjà constatée. Remettez-la à l’heure : l’accès reprend "
            "à la prochaine vérification de la connexion. Données conservées.");
  // A page the platform issued ahead of this clock: only the synchronisation waits for the clock, while the
  // access stored here still opens the projects; else they stay closed until then.
  EXPECT_EQ(qv::guards::clock_behind_sync_message(90, true),
            "L’horloge de ce poste retarde de 1 min 30 s sur l’heure de la plateforme. Remettez-la à l’heure pour "
            "synchroniser ; le travail sur ce poste continue. Données conservées.");
  EXPECT_EQ(qv::guards::clock_behind_sync_message(120, false),
            "L’horloge de ce poste retarde de 2 min sur l’heure de la plateforme. Remettez-la à l’heure pour "
            "synchroniser ; d’ici là, les chantiers de ce poste restent inaccessibles. Données conservées.");
  EXPECT_EQ(qv::guards::clock_ahead_message(8 * 86'400, ClockPeer::IdentityServer, true),
            "L’horloge de ce poste avance de 8 jours sur l’heure du serveur d’identité. Remettez-la à l’heure, puis "
            "reconnectez-vous. Données conservées.");
  // The project gate: the stored authorisation opens again once the clock is right; without one, a
  // synchronisation brings it then; issued ahead of a clock that agrees with the platform, time frees it.
  EXPECT_EQ(qv::guards::clock_behind_access_message(3600, ClockPeer::Platform, true),
            "L’horloge de ce poste retarde de 1 h sur l’heure de la plateforme. Remettez-la à l’heure : l’accès aux "
            "chantiers reprend aussitôt. Données conservées.");
  EXPECT_EQ(qv::guards::clock_behind_access_message(120, ClockPeer::Platform, false),
            "L’horloge de ce poste retarde de 2 min sur l’heure de la plateforme. Remettez-la à l’heure, puis "
            "synchronisez pour recevoir l’autorisation des chantiers. Données conservées.");
  EXPECT_EQ(qv::guards::access_issued_ahead_message(90, 30),
            "L’horloge de ce poste retarde de 1 min 30 s sur l’heure de l’autorisation des chantiers, émise en avance : "
            "l’accès reprend de lui-même dans 30 s. Données conservées.");
}

}  // namespace
}  // namespace unit_guards_clock_messages
