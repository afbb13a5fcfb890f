// The window's save dialog runs on the window's main thread whoever asks: a worker's request is
// handed to the main loop and waits for the answer; closing the window releases every waiter.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "platform/window/window_save_dialog.hpp"

namespace qv::platform {
namespace unit_platform_window_window_save_dialog {

namespace {

using platform::SaveDialogChoice;
using platform::SaveDialogRequest;

// Stands in for the GTK main loop: tasks posted from any thread, run when the test pumps them.
class FakeMainLoop {
 public:
  void post(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    posted_.notify_all();
  }
  // Waits for one task and runs it on the calling thread; false when none came in time.
  bool run_one() {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      if (!posted_.wait_for(lock, std::chrono::seconds(5), [&] { return !tasks_.empty(); })) return false;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    return true;
  }
  std::size_t pending() {
    std::lock_guard lock(mutex_);
    return tasks_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> tasks_;
};

const SaveDialogRequest kRequest{"Exporter le cahier VT", "Classeur Excel", {"xlsx"}, "cahier.xlsx"};

class WindowSaveDialogTest : public ::testing::Test {
 protected:
  FakeMainLoop loop;
  WindowSaveDialog dialog;
  std::vector<SaveDialogRequest> shown;
  std::vector<std::thread::id> shown_on;
  SaveDialogChoice answer = SaveDialogChoice::chosen("/tmp/cahier.xlsx");

  void attach() {
    dialog.attach([this](std::function<void()> task) { loop.post(std::move(task)); },
                  [this](const SaveDialogRequest& r) {
                    shown.push_back(r);
                    shown_on.push_back(std::this_thread::get_id());
                    return answer;
                  });
  }

  std::future<Result<SaveDialogChoice>> ask_from_worker() {
    return std::async(std::launch::async, [this] { return dialog.show(kRequest); });
  }
};

void expect_no_dialog(const Result<SaveDialogChoice>& r) {
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ErrorKind::Validation);
  EXPECT_EQ(r.error().message(), platform::kNoDialogMessage);
}

TEST_F(WindowSaveDialogTest, WithoutAWindowNoDialogCanBeShown) {
  expect_no_dialog(dialog.show(kRequest));
  attach();
  dialog.detach();
  expect_no_dialog(ask_from_worker().get());
  EXPECT_EQ(loop.pending(), 0u);
  EXPECT_TRUE(shown.empty());
}

TEST_F(WindowSaveDialogTest, AWorkersRequestRunsOnTheMainThreadAndCarriesTheAnswerBack) {
  attach();
  for (auto choice : {SaveDialogChoice::chosen("/tmp/cahier.xlsx"), SaveDialogChoice::cancelled(),
                      SaveDialogChoice::not_local()}) {
    answer = choice;
    auto result = ask_from_worker();
    ASSERT_TRUE(loop.run_one());
    auto r = result.get();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->kind, choice.kind);
    EXPECT_EQ(r->path, choice.path);
  }
  ASSERT_EQ(shown.size(), 3u);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(shown_on[i], std::this_thread::get_id());
    EXPECT_EQ(shown[i].title, "Exporter le cahier VT");
    EXPECT_EQ(shown[i].filter_name, "Classeur Excel");
    EXPECT_EQ(shown[i].extensions, std::vector<std::string>{"xlsx"});
    EXPECT_EQ(shown[i].proposed_name, "cahier.xlsx");
  }
}

TEST_F(WindowSaveDialogTest, OnTheMainThreadTheDialogRunsAtOnce) {
  attach();
  auto r = dialog.show(kRequest);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->path, "/tmp/cahier.xlsx");
  EXPECT_EQ(loop.pending(), 0u);
  ASSERT_EQ(shown_on.size(), 1u);
  EXPECT_EQ(shown_on[0], std::this_thread::get_id());
}

TEST_F(WindowSaveDialogTest, ClosingTheWindowReleasesAWaitingWorkerAndDropsItsDialog) {
  attach();
  auto result = ask_from_worker();
  while (loop.pending() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  dialog.detach();
  expect_no_dialog(result.get());
  // A later window must not show the dialog of a request that has already been answered.
  attach();
  ASSERT_TRUE(loop.run_one());
  EXPECT_TRUE(shown.empty());
}

}  // namespace
}  // namespace unit_platform_window_window_save_dialog
}  // namespace qv::platform
