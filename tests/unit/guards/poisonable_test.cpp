/*
 * Pins down when a lock that owns its value stops being usable. A holder that dies by an
 * exception, or an explicit poison call, turns later acquisitions into errors that carry the
 * reason; a normal release does not. The mutex cases come first, then the reader-writer lock,
 * where a writer's unwinding poisons and a reader's does not. The blocking calls answer a guard or
 * an error, while the try calls can also succeed with an empty optional, which means busy.
 */
#include "domain/poisonable.hpp"

#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace qv::guards {
namespace unit_guards_poisonable {

namespace {

TEST(PoisonableMutex, HolderUnwindingPoisonsAndLaterLocksReportIt) {
  PoisonableMutex<int> m(1);
  try {
    auto held = m.lock();
    ASSERT_TRUE(held);
    **held = 2;
    // Destroys held during unwinding, with the value already changed from 1 to 2: that is the
    // half-done state the poison reports.
    throw std::runtime_error("failed half-way");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(m.poisoned());
  auto again = m.lock();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().detail, kPoisonedByUnwinding);
  // The poisoned report released the mutex: a second attempt does not block.
  EXPECT_FALSE(m.lock());
  auto attempt = m.try_lock();
  EXPECT_FALSE(attempt);
}

TEST(PoisonableMutex, NormalReleaseAndCaughtExceptionsInsideDoNotPoison) {
  PoisonableMutex<std::string> m;
  {
    auto held = m.lock();
    ASSERT_TRUE(held);
    try {
      // Caught while held is still alive, so nothing unwinds when its destructor runs and the
      // append below is kept.
      throw std::runtime_error("handled inside");
    } catch (const std::runtime_error&) {
    }
    (*held)->append("ok");
  }
  EXPECT_FALSE(m.poisoned());
  auto held = m.lock();
  ASSERT_TRUE(held);
  EXPECT_EQ(**held, "ok");
}

TEST(PoisonableMutex, GuardCreatedDuringUnwindingOnlyPoisonsForItsOwnFailure) {
  PoisonableMutex<int> m(0);
  struct Cleanup {
    PoisonableMutex<int>& m;
    ~Cleanup() {
      // Runs while another exception unwinds; its own lock use ends normally.
      auto held = m.lock();
      if (held) **held = 5;
    }
  };
  try {
    // c is destroyed while "outer" unwinds. One exception is in flight both when its guard is
    // created and when it ends, so the mere presence of an exception must not count as the guard's
    // failure.
    Cleanup c{m};
    throw std::runtime_error("outer");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(m.poisoned());
}

TEST(PoisonableMutex, ExplicitPoisonKeepsTheFirstReasonAndCanBeCleared) {
  PoisonableMutex<int> m;
  {
    auto held = m.lock();
    ASSERT_TRUE(held);
    held->poison("connexion perdue");
  }
  auto refused = m.lock();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().detail, "connexion perdue");
  // refused is still in scope, but it holds an error and not the mutex, so the lock() below can
  // succeed on this same thread.
  m.clear_poison();
  EXPECT_TRUE(m.lock());
}

TEST(PoisonableMutex, TryLockAnswersNothingWhileHeldElsewhere) {
  PoisonableMutex<int> m;
  auto held = m.lock();
  ASSERT_TRUE(held);
  // The attempt needs a second thread: a standard mutex may not be tried again by the thread that
  // holds it.
  std::thread([&] {
    auto attempt = m.try_lock();
    ASSERT_TRUE(attempt);
    EXPECT_FALSE(attempt->has_value());
  }).join();
  held->unlock();
  auto attempt = m.try_lock();
  ASSERT_TRUE(attempt);
  EXPECT_TRUE(attempt->has_value());
}

TEST(PoisonableRwLock, WriterUnwindingPoisonsBothModes) {
  PoisonableRwLock<int> rw(0);
  try {
    auto w = rw.write();
    ASSERT_TRUE(w);
    throw std::runtime_error("writer failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(rw.read());
  EXPECT_FALSE(rw.write());
  EXPECT_FALSE(rw.try_read());
  EXPECT_FALSE(rw.try_write());
}

TEST(PoisonableRwLock, ReaderUnwindingLeavesItUsableExplicitPoisonMarksIt) {
  PoisonableRwLock<int> rw(3);
  try {
    auto r = rw.read();
    ASSERT_TRUE(r);
    throw std::runtime_error("reader failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(rw.poisoned());
  {
    auto r = rw.read();
    ASSERT_TRUE(r);
    EXPECT_EQ(**r, 3);
    r->poison("lecture incohérente");
  }
  EXPECT_TRUE(rw.poisoned());
  ASSERT_FALSE(rw.write());
  // Asks a second time: this would block if the refusal just above had kept the lock.
  EXPECT_EQ(rw.write().error().detail, "lecture incohérente");
}

TEST(PoisonableRwLock, ReadersShareWritersExclude) {
  PoisonableRwLock<int> rw(0);
  auto r1 = rw.read();
  ASSERT_TRUE(r1);
  std::thread([&] {
    auto r2 = rw.try_read();
    ASSERT_TRUE(r2);
    EXPECT_TRUE(r2->has_value());
    auto w = rw.try_write();
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->has_value());
  }).join();
}

TEST(PoisonableRwLock, MovedGuardKeepsTheLockUntilItsNewOwnerEnds) {
  PoisonableRwLock<int> rw(0);
  {
    auto w = rw.write();
    ASSERT_TRUE(w);
    // w outlives moved and still destroys the emptied guard, which must neither release the lock
    // again nor end the hold early.
    auto moved = std::move(*w);
    *moved = 9;
    auto attempt = rw.try_read();
    ASSERT_TRUE(attempt);
    EXPECT_FALSE(attempt->has_value());
  }
  auto r = rw.read();
  ASSERT_TRUE(r);
  EXPECT_EQ(**r, 9);
}

}  // namespace
}  // namespace unit_guards_poisonable
}  // namespace qv::guards
