// The asynchronous runtime: a task that outlives the bound is answered as overdue and its thread replaced,
// so that stuck tasks never hold the whole pool; a waiting caller runs a task itself only where a thread of
// the pool would have started it at once.

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/runtime.hpp"

namespace unit_app_runtime {
namespace {

using namespace std::chrono_literals;

TEST(Runtime, StuckTasksDoNotHoldThePool) {
  // Released at the end, long after the runtime gave up on them.
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  std::atomic<int> overdue{0};
  {
    qv::Runtime runtime(2, 200ms);
    for (int i = 0; i < 4; ++i) runtime.spawn([released] { released.wait(); }, [&overdue] { ++overdue; });
    std::promise<void> ran;
    auto ran_future = ran.get_future();
    runtime.spawn([&ran] { ran.set_value(); });
    // Two rounds of two stuck tasks, each given up after the bound, then the quick one.
    ASSERT_EQ(ran_future.wait_for(10s), std::future_status::ready) << "the pool stayed taken";
    runtime.drain();
    EXPECT_EQ(overdue.load(), 4);
    EXPECT_EQ(runtime.abandoned(), 4u);
  }
  release->set_value();
}

TEST(Runtime, DrainWaitsUntilTheOverdueAnswerIsOut) {
  // The front closes after the drain: an overdue answer still being written then would be lost.
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  std::atomic<bool> answered{false};
  {
    qv::Runtime runtime(1, 100ms);
    runtime.spawn([released] { released.wait(); }, [&answered] {
      std::this_thread::sleep_for(300ms);
      answered = true;
    });
    runtime.drain();
    EXPECT_TRUE(answered.load());
  }
  release->set_value();
}

TEST(Runtime, TasksWithinTheBoundAreNotTouched) {
  std::atomic<int> done{0};
  std::atomic<int> overdue{0};
  {
    qv::Runtime runtime(3, 2s);
    for (int i = 0; i < 30; ++i)
      runtime.spawn([&done] {
        std::this_thread::sleep_for(5ms);
        ++done;
      }, [&overdue] { ++overdue; });
    runtime.drain();
    EXPECT_EQ(done.load(), 30);
    EXPECT_EQ(runtime.abandoned(), 0u);
  }
  EXPECT_EQ(overdue.load(), 0);
}


// Tasks that hold a thread of the pool until released.
class Holders {
 public:
  explicit Holders(qv::Runtime& runtime) : runtime_(runtime) {}
  ~Holders() { release(); }
  // Returns once the task runs on a thread of the pool.
  void hold() {
    auto started = std::make_shared<std::promise<void>>();
    auto started_future = started->get_future();
    runtime_.spawn([started, released = released_] {
      started->set_value();
      released.wait();
    });
    started_future.wait();
  }
  void release() {
    if (!done_) release_.set_value();
    done_ = true;
  }

 private:
  qv::Runtime& runtime_;
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
  bool done_ = false;
};

TEST(Runtime, ACallerRunsATaskItselfOnlyWhereAThreadOfThePoolWouldHaveStartedIt) {
  struct Case {
    std::string name;
    std::size_t size;
    int held;              // tasks holding a thread of the pool
    bool overdue_first;    // the holders are past the bound and given up first
    bool runs_here;
  };
  const std::vector<Case> cases = {
      {"idle pool", 2, 0, false, true},
      {"one thread of two taken", 2, 1, false, true},
      {"every thread taken", 2, 2, false, false},
      {"the only thread taken", 1, 1, false, false},
      {"the only thread given up as overdue", 1, 1, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qv::Runtime runtime(c.size, c.overdue_first ? 100ms : qv::Runtime::kDefaultBound);
    {
      Holders holders(runtime);
      for (int i = 0; i < c.held; ++i) holders.hold();
      if (c.overdue_first) {
        for (int i = 0; i < 200 && runtime.abandoned() < static_cast<std::size_t>(c.held); ++i)
          std::this_thread::sleep_for(10ms);
        ASSERT_EQ(runtime.abandoned(), static_cast<std::size_t>(c.held));
      }
      std::optional<std::thread::id> ran_on;
      EXPECT_EQ(runtime.run_here([&] { ran_on = std::this_thread::get_id(); }), c.runs_here);
      if (c.runs_here) {
        EXPECT_EQ(ran_on, std::this_thread::get_id());
      } else {
        EXPECT_FALSE(ran_on.has_value()) << "called though it would have waited its turn";
      }
      holders.release();
      runtime.drain();
    }
  }
}

TEST(Runtime, ATaskRunHereIsWaitedForByDrainAndLeavesThePoolFree) {
  qv::Runtime runtime(1);
  std::promise<void> started, release;
  auto started_future = started.get_future();
  std::shared_future<void> released = release.get_future().share();
  std::thread caller([&] {
    const bool ran = runtime.run_here([&] {
      started.set_value();
      released.wait();
    });
    EXPECT_TRUE(ran);
    if (!ran) started.set_value();
  });
  started_future.wait();
  // Its slot taken, a second caller waits its turn on the pool, and a spawned task still runs there.
  EXPECT_FALSE(runtime.run_here([] {}));
  std::promise<void> pooled;
  auto pooled_future = pooled.get_future();
  runtime.spawn([&pooled] { pooled.set_value(); });
  EXPECT_EQ(pooled_future.wait_for(10s), std::future_status::ready) << "the pool waited for the caller's task";
  auto drained = std::async(std::launch::async, [&] { runtime.drain(); });
  EXPECT_EQ(drained.wait_for(100ms), std::future_status::timeout) << "drained while the caller's task ran";
  release.set_value();
  caller.join();
  EXPECT_EQ(drained.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(runtime.run_here([] {}));
}

}  // namespace

}  // namespace unit_app_runtime
