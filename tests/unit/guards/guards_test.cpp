#include "guards/guards.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include "domain/log.hpp"

namespace qv::guards {
namespace unit_guards_guards {

namespace {

constexpr std::int64_t kNow = 1'780'000'000;

AppError session_error(std::string_view m) { return AppError::session(std::string(m)); }

const std::string kAfterCheck =
    ". Remettez-la à l’heure : l’accès reprend à la prochaine vérification de la connexion. Données conservées.";
// The refusal of a clock 61 s behind what was seen or expected.
const std::string kBehind61 = "L’horloge de ce poste retarde de 1 min 1 s sur l’heure déjà constatée" + kAfterCheck;

// A process with a manual clock at kNow and, when asked, a central guard.
struct Fixture : ::testing::Test {
  ManualClock clock{kNow};
  ProcessState process{clock};
  AppState state{nullptr, process};

  // Armed, bound, not revoked, authorised for an hour: every central check passes.
  void arm_bound() {
    qv::Guard g = qv::Guard::initial(true);
    g.profile_dir = "/tmp/profil";
    g.offline_expiry = kNow + 3600;
    ASSERT_TRUE(process.create_guard(g));
  }
  qv::Guard guard_copy() {
    auto r = process.guard()->read();
    EXPECT_TRUE(r);
    return **r;
  }
  template <class F>
  void edit_guard(F f) {
    auto w = process.guard()->write();
    ASSERT_TRUE(w);
    f(**w);
  }
  void poison_guard() {
    try {
      auto w = process.guard()->write();
      throw std::runtime_error("échec pendant l’écriture");
    } catch (const std::runtime_error&) {
    }
  }
  void set_rights(std::vector<std::string> rights) {
    auto w = process.rights.write();
    ASSERT_TRUE(w);
    **w = std::move(rights);
  }
};

// Captures the log records of the test.
struct LogCapture {
  std::ostringstream out;
  LogCapture() {
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
    sink->set_pattern("%n|%l|%v");
    log::set_sinks({sink});
  }
  ~LogCapture() { log::set_sinks({}); }
};

using CentralGuard = Fixture;

TEST_F(CentralGuard, ClockToleranceBoundary) {
  struct Case {
    std::int64_t highest_seen;
    bool passes;
  };
  for (Case c : {Case{kNow + 59, true}, Case{kNow + 60, true}, Case{kNow + 61, false}}) {
    ProcessState p(clock);
    qv::Guard g = qv::Guard::initial(true);
    g.profile_dir = "/tmp/profil";
    g.offline_expiry = kNow + 3600;
    g.highest_seen_time = c.highest_seen;
    p.create_guard(g);
    auto r = check_central_guard(p);
    EXPECT_EQ(r.has_value(), c.passes) << "highest seen now+" << c.highest_seen - kNow;
    auto after = **p.guard()->read();
    if (c.passes) {
      EXPECT_EQ(after.offline_expiry, kNow + 3600);
      EXPECT_EQ(after.highest_seen_time, c.highest_seen);  // never lowered
    } else {
      EXPECT_EQ(r.error(), session_error(kBehind61));
      EXPECT_EQ(after.offline_expiry, 0);
      EXPECT_EQ(after.highest_seen_time, c.highest_seen);
      // The clock is put right: still refused, the authorisation is gone, and the refusal says the clock is
      // right now, the next connection check lifting the lock (no gap that no longer holds).
      clock.set_wall_seconds(kNow + 200);
      EXPECT_EQ(check_central_guard(p).error(),
                session_error("L’horloge de ce poste est de nouveau à l’heure : l’accès reprend à la prochaine "
                              "vérification de la connexion. Données conservées."));
      clock.set_wall_seconds(kNow);
    }
  }
}

TEST_F(CentralGuard, ExpectedTimeFromTrustedStampAndMonotonicClock) {
  arm_bound();
  // A stamp taken now says it was kNow; 1000 s pass on both clocks, then the wall clock is set back.
  edit_guard([&](qv::Guard& g) {
    g.reference_time = kNow;
    g.reference_instant = clock.boot();
    g.offline_expiry = kNow + 100'000;
  });
  clock.advance_seconds(1000);
  clock.shift_wall_seconds(-60);  // now + 60 == expected: passes
  EXPECT_TRUE(check_central_guard(process));
  clock.shift_wall_seconds(-1);  // one second more behind: refused
  EXPECT_EQ(check_central_guard(process).error(), session_error(kBehind61));
  EXPECT_EQ(guard_copy().offline_expiry, 0);
}

// An authorisation ended by this clock but not by the platform's time (a stamp the platform gave): the clock
// runs ahead, and the refusal says so past the tolerance; within it, or without the platform's stamp, or once
// the platform's time too has passed the end, it is the ended authorisation.
TEST_F(CentralGuard, AnExpiryPassedOnlyByThisClockNamesIt) {
  const std::string ahead = "L’horloge de ce poste avance de 1 min 1 s sur l’heure de la plateforme" + kAfterCheck;
  struct Case {
    std::string name;
    bool platform_stamp;
    std::int64_t stamp;   // the platform's time at the check, kNow + stamp
    std::int64_t expiry;  // kNow + expiry
    std::string message;
  };
  const Case cases[] = {
      {"61 s ahead", true, -61, -30, ahead},
      {"60 s ahead", true, -60, -30, std::string(kCentralLockedMessage)},
      {"no platform stamp", false, -61, -30, std::string(kCentralLockedMessage)},
      {"ended by the platform's time too", true, -61, -61, std::string(kCentralLockedMessage)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessState p(clock);
    qv::Guard g = qv::Guard::initial(true);
    g.profile_dir = "/tmp/profil";
    g.offline_expiry = kNow + c.expiry;
    g.reference_time = kNow + c.stamp;
    g.reference_instant = clock.boot();
    g.platform_reference = c.platform_stamp;
    p.create_guard(g);
    EXPECT_EQ(check_central_guard(p).error(), session_error(c.message));
    // The expiry is zeroed: the same refusal follows.
    EXPECT_EQ(check_central_guard(p).error(), session_error(c.message));
  }
}

TEST_F(CentralGuard, ExpectedTimeSaturatesInsteadOfWrapping) {
  arm_bound();
  edit_guard([&](qv::Guard& g) {
    g.reference_time = std::numeric_limits<std::int64_t>::max() - 10;
    g.reference_instant = clock.boot();
  });
  clock.advance_seconds(100);
  // A wrapped sum would be far in the past and let the check pass.
  EXPECT_FALSE(check_central_guard(process));
}

TEST_F(CentralGuard, RefusalsInArmedModeEachZeroTheExpiry) {
  struct Case {
    const char* name;
    void (*edit)(qv::Guard&);
  };
  const Case cases[] = {
      {"revoked", [](qv::Guard& g) { g.revoked = true; }},
      {"no profile", [](qv::Guard& g) { g.profile_dir.reset(); }},
      {"expiry reached", [](qv::Guard& g) { g.offline_expiry = kNow; }},
      {"expiry past", [](qv::Guard& g) { g.offline_expiry = kNow - 1; }},
  };
  for (const Case& c : cases) {
    ProcessState p(clock);
    qv::Guard g = qv::Guard::initial(true);
    g.profile_dir = "/tmp/profil";
    g.offline_expiry = kNow + 3600;
    c.edit(g);
    p.create_guard(g);
    auto before = (**p.guard()->read()).highest_seen_time;
    EXPECT_EQ(check_central_guard(p).error(), session_error(kCentralLockedMessage)) << c.name;
    auto after = **p.guard()->read();
    EXPECT_EQ(after.offline_expiry, 0) << c.name;
    EXPECT_EQ(after.highest_seen_time, before) << c.name;
  }
}

TEST_F(CentralGuard, PassingCheckRaisesHighestSeenTime) {
  arm_bound();
  edit_guard([](qv::Guard& g) { g.offline_expiry = kNow + 1; });  // now is still before the expiry
  EXPECT_TRUE(check_central_guard(process));
  EXPECT_EQ(guard_copy().highest_seen_time, kNow);
}

TEST_F(CentralGuard, NotArmedPassesWhateverTheRecordSaysAndStillRaisesHighestSeen) {
  qv::Guard g = qv::Guard::initial(false);
  g.revoked = true;
  g.highest_seen_time = kNow + 10'000;  // clock moved far back
  process.create_guard(g);
  EXPECT_TRUE(check_central_guard(process));
  clock.set_wall_seconds(kNow + 20'000);
  EXPECT_TRUE(check_central_guard(process));
  EXPECT_EQ(guard_copy().highest_seen_time, kNow + 20'000);
  EXPECT_EQ(guard_copy().offline_expiry, 0);
}

TEST_F(CentralGuard, NoGuardYetMeansLocalMode) { EXPECT_TRUE(check_central_guard(process)); }

TEST_F(CentralGuard, CreatedOnlyOnce) {
  EXPECT_TRUE(process.create_guard(qv::Guard::initial(false)));
  EXPECT_FALSE(process.create_guard(qv::Guard::initial(true)));
  EXPECT_FALSE(guard_copy().armed);
}

TEST_F(CentralGuard, ArmedFreshGuardRefusesUntilAProfileIsBound) {
  process.create_guard(qv::Guard::initial(true));
  EXPECT_EQ(check_central_guard(process).error(), session_error(kCentralLockedMessage));
}

TEST_F(CentralGuard, WritesPausedComesFirst) {
  process.create_guard(qv::Guard::initial(true));  // would refuse with Session otherwise
  EXPECT_TRUE(process.pause_writes());
  EXPECT_FALSE(process.pause_writes());
  EXPECT_EQ(check_central_guard(process).error(), AppError::update_paused(std::string(kWritesPausedMessage)));
  // Nothing changed in the record.
  EXPECT_EQ(guard_copy().highest_seen_time, 0);
  process.resume_writes();
  EXPECT_EQ(check_central_guard(process).error().kind(), ErrorKind::Session);
}

// In the local mode too (no guard at all): the purge of a VT book calls this check alone between its
// platform calls, with no Store lock to check the pause for it.
TEST_F(CentralGuard, WritesPausedRefusesWithoutAGuard) {
  EXPECT_TRUE(process.pause_writes());
  EXPECT_EQ(check_central_guard(process).error(), AppError::update_paused(std::string(kWritesPausedMessage)));
  process.resume_writes();
  EXPECT_TRUE(check_central_guard(process));
}

TEST_F(CentralGuard, PoisonedGuardLockGivesTheVaultMessageAndLogsIt) {
  arm_bound();
  poison_guard();
  LogCapture capture;
  auto r = check_central_guard(process);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), AppError::storage(std::string(kVaultMessage)));
  EXPECT_EQ(r.error().message(),
            "Coffre natif indisponible ou accès refusé. Fermez puis relancez Quentrovia ; si le message revient, "
            "envoyez le journal de l’application. Aucune donnée effacée.");
  const std::string line = capture.out.str();
  EXPECT_EQ(line.rfind("quentrovia_studio_lib::cloud|error|Stockage local refusé (src/guards/guards.cpp:", 0), 0u)
      << line;
  EXPECT_NE(line.find(") [PoisonError] poisoned lock"), std::string::npos) << line;
}

TEST(GuardLog, FailureTextIsCutTo300Characters) {
  LogCapture capture;
  std::string detail;
  for (int i = 0; i < 400; ++i) detail += "é";
  log_refused_storage("PoisonError", detail);
  std::string expected;
  for (int i = 0; i < 300; ++i) expected += "é";
  const std::string line = capture.out.str();
  EXPECT_NE(line.find("[PoisonError] " + expected + "\n"), std::string::npos) << line;
}

using StoreGuard = Fixture;

TEST_F(StoreGuard, GivesTheHeldStore) {
  auto lock = lock_store_for_write(state);
  ASSERT_TRUE(lock);
  EXPECT_FALSE((*lock)->session);
  auto other = state.store.try_lock();
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->has_value());  // held until the caller lets go
}

TEST_F(StoreGuard, WritesPausedRefusesBeforeAnything) {
  process.pause_writes();
  EXPECT_EQ(lock_store_for_write(state).error(), AppError::update_paused(std::string(kWritesPausedMessage)));
}

TEST_F(StoreGuard, CentralRefusalIsTheResultAndTheStoreIsNotTaken) {
  process.create_guard(qv::Guard::initial(true));
  {
    auto held = state.store.lock();  // a refused check must not wait for the Store
    ASSERT_TRUE(held);
    EXPECT_EQ(lock_store_for_write(state).error(), session_error(kCentralLockedMessage));
  }
}

TEST_F(StoreGuard, PoisonedStoreAnswersServiceUnavailableAndKeepsItsContents) {
  {
    auto held = state.store.lock();
    ASSERT_TRUE(held);
    (*held)->start_session(SessionUser{.id = "u1", .username = "jean.dupont", .role = Role::Admin});
    held->poison("écriture interrompue");
  }
  for (int i = 0; i < 2; ++i) {
    auto r = lock_store_for_write(state);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), AppError::storage("Service local indisponible."));
  }
  state.store.clear_poison();
  auto held = state.store.lock();
  ASSERT_TRUE(held);
  ASSERT_TRUE((*held)->session);
  EXPECT_EQ((*held)->session->user.id, "u1");
}

TEST_F(StoreGuard, PauseSetWhileWaitingForTheStoreAnswersUpdatePaused) {
  // Not armed: the waiter's central check raises highest_seen_time, which shows it got past it.
  process.create_guard(qv::Guard::initial(false));
  auto holder = state.store.lock();
  ASSERT_TRUE(holder);

  auto waiter = std::async(std::launch::async, [&] { return lock_store_for_write(state); });
  while (guard_copy().highest_seen_time != kNow) std::this_thread::yield();

  // The waiter is past its first pause test and its central check: only the Store holds it back.
  // The central guard is free meanwhile (it was released before the Store was asked for).
  {
    auto w = process.guard()->try_write();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->has_value());
  }
  process.pause_writes();
  holder->unlock();
  auto r = waiter.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), AppError::update_paused(std::string(kWritesPausedMessage)));
  // The waiter released the Store on its way out.
  auto again = state.store.try_lock();
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->has_value());
}

TEST_F(StoreGuard, CommandFailingWhileHoldingTheStorePoisonsIt) {
  try {
    auto lock = lock_store_for_write(state);
    ASSERT_TRUE(lock);
    throw std::runtime_error("body failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(lock_store_for_write(state).error().message(), "Service local indisponible.");
}

using Session = Fixture;

TEST_F(Session, IdleLimitSlides) {
  auto held = state.store.lock();
  Store& store = **held;
  SessionUser user{.id = "u1", .first_name = "Jeanne", .last_name = "Martin", .username = "jmartin",
                   .role = Role::Technician};
  store.start_session(user);
  struct Step {
    std::int64_t idle;
    bool passes;
  };
  // 1,799 s pass and refresh; so does the next 1,799 s; then 1,800 s ends the session for good.
  for (Step s : {Step{1799, true}, Step{1799, true}, Step{0, true}, Step{1800, false}, Step{0, false}}) {
    clock.advance_seconds(s.idle);
    auto r = require_session(store);
    EXPECT_EQ(r.has_value(), s.passes) << "idle " << s.idle;
    if (r) {
      EXPECT_EQ(*r, user);
      EXPECT_EQ(store.session->last_activity, clock.monotonic());
    } else {
      EXPECT_EQ(r.error(), AppError::session("Session verrouillée. Connectez-vous pour continuer."));
      EXPECT_FALSE(store.session);
    }
  }
}

TEST_F(Session, IdleIsMeasuredOnTheMonotonicClock) {
  auto held = state.store.lock();
  Store& store = **held;
  store.start_session(SessionUser{.id = "u1"});
  clock.shift_wall_seconds(-100'000);  // the user sets the date back: no effect
  EXPECT_TRUE(require_session(store));
  clock.shift_wall_seconds(+200'000);  // or forward: no effect either
  EXPECT_TRUE(require_session(store));
  clock.advance(std::chrono::milliseconds(1'799'999));  // 1,799.999 s: not yet 1,800 whole seconds
  EXPECT_TRUE(require_session(store));
}

TEST_F(Session, NoSession) {
  auto held = state.store.lock();
  Store& store = **held;
  EXPECT_EQ(require_session(store).error(), session_error(kSessionLockedMessage));
}

using Rights = Fixture;

TEST_F(Rights, LocalModePassesWithoutAnyList) {
  EXPECT_TRUE(require_right("references.edit", process));  // no guard at all
  process.create_guard(qv::Guard::initial(false));
  EXPECT_TRUE(require_right("references.edit", process));
}

TEST_F(Rights, CentralModeNeedsTheExactText) {
  arm_bound();
  set_rights({"organizations.manage", "References.Edit", "references.edit "});
  const AppError missing = AppError::forbidden(
      "Permission centrale documentaire requise. Reconnectez-vous en ligne avec un compte autorisé.");
  EXPECT_EQ(require_right("references.edit", process).error(), missing);
  set_rights({"references.edit"});
  EXPECT_TRUE(require_right("references.edit", process));
  EXPECT_EQ(require_right("references.publish", process).error(), missing);
}

TEST_F(Rights, CentralCheckComesBeforeTheList) {
  arm_bound();
  set_rights({"references.edit"});
  edit_guard([](qv::Guard& g) { g.revoked = true; });
  EXPECT_EQ(require_right("references.edit", process).error(), session_error(kCentralLockedMessage));
}

TEST_F(Rights, UnusableLocksGiveTheVaultMessage) {
  arm_bound();
  try {
    auto w = process.rights.write();
    throw std::runtime_error("rights write failed");
  } catch (const std::runtime_error&) {
  }
  LogCapture capture;
  EXPECT_EQ(require_right("references.edit", process).error(), AppError::storage(std::string(kVaultMessage)));
  EXPECT_NE(capture.out.str().find("Stockage local refusé"), std::string::npos);
}

TEST_F(Rights, PoisonedGuardIsNotTakenForTheLocalMode) {
  arm_bound();
  set_rights({"references.edit"});
  poison_guard();
  LogCapture capture;
  EXPECT_EQ(require_right("references.edit", process).error(), AppError::storage(std::string(kVaultMessage)));
}

using LegacyCommands = Fixture;

TEST_F(LegacyCommands, RefusedOnlyInTheCentralMode) {
  EXPECT_TRUE(read_central_guard(process));  // no guard yet
  EXPECT_FALSE(central_mode(process));
  arm_bound();
  EXPECT_TRUE(central_mode(process));
  EXPECT_EQ(read_central_guard(process).error(),
            AppError::session("Commande locale historique indisponible dans le parcours central."));
  edit_guard([](qv::Guard& g) { g.armed = false; });
  EXPECT_TRUE(read_central_guard(process));
  edit_guard([](qv::Guard& g) { g.armed = true; });
  poison_guard();  // an unusable lock counts as not armed
  EXPECT_TRUE(read_central_guard(process));
  EXPECT_FALSE(central_mode(process));
}

}  // namespace
}  // namespace unit_guards_guards
}  // namespace qv::guards
