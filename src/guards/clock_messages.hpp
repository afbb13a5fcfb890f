#pragma once
// The refusals that come from this workstation's clock. Each names the clock and the gap, so that the user
// knows what to put right: our own wording (README, "Messages of our own").

#include <cstdint>
#include <string>

namespace qv::guards {

// Whose time the workstation's clock was measured against.
enum class ClockPeer {
  Seen,            // the time already seen here or given by the platform at the last online check
  Platform,        // the central platform's answer
  IdentityServer,  // the identity server's answer at sign-in
};

// A gap of whole seconds as the messages write it: "45 s", "1 min 30 s", "2 min", "3 h 5 min", "47 h", and from
// two days on "8 jours", "9492 jours 21 h".
std::string clock_gap_text(std::int64_t seconds);

// The clock is `gap` seconds behind the peer's time: the central guard's refusal.
std::string clock_behind_message(std::int64_t gap, ClockPeer peer = ClockPeer::Seen);
// The clock is `gap` seconds behind the platform's, which issued an access page ahead of it: the
// synchronisation's refusal. `work_goes_on`: the access stored here still opens the projects (it says the local
// work goes on), else it says the projects stay closed until then.
std::string clock_behind_sync_message(std::int64_t gap, bool work_goes_on);
// The clock that an earlier refusal named is right again; the access waits for the next connection check.
std::string clock_right_again_message();
// The clock is `gap` seconds ahead of the peer's time. `at_sign_in`: the refusal of a sign-in (a new one is
// asked once the clock is right), else of the central guard (the next connection check lifts it).
std::string clock_ahead_message(std::int64_t gap, ClockPeer peer, bool at_sign_in);
// The project gate's refusal of a clock `gap` seconds behind the peer's time: the stored project authorisation
// lies in its future. `page_stored`: putting the clock right opens the projects at once; else none could be
// stored, and a synchronisation once it is right brings it.
std::string clock_behind_access_message(std::int64_t gap, ClockPeer peer, bool page_stored);
// The project gate's refusal of an authorisation issued `lead` seconds ahead of a clock that agrees with the
// platform's (its own 60 s of tolerance used, the clock set back a little since): it applies in `wait` seconds.
std::string access_issued_ahead_message(std::int64_t lead, std::int64_t wait);
// The synchronisation's refusal of an access page issued `gap` seconds before the one stored here, the
// platform's own time being behind that page (its clock went back since): the refusal ends by itself once the
// platform's time has caught up. `work_goes_on` as for `clock_behind_sync_message`.
std::string platform_clock_back_message(std::int64_t gap, bool work_goes_on);

}  // namespace qv::guards
