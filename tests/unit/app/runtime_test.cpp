// The asynchronous runtime: a task that outlives the bound is answered as overdue and its thread replaced,
// so that stuck tasks never hold the whole pool.

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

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

}  // namespace

}  // namespace unit_app_runtime
