// The `ipc` front and the asynchronous commands: the front runs one itself when a thread of the pool would
// have started it at once, and waits its turn on the pool otherwise; both answer the same line.

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/runtime.hpp"
#include "fronts/ipc_front.hpp"
#include "router/router.hpp"
#include "support/ipc_in_process.hpp"
#include "support/ipc_in_process.hpp"

namespace unit_fronts_ipc_async {
namespace {

using namespace std::chrono_literals;

// The front's output, noting whether a line was flushed while the pool was still taken.
class NotingOutput final : public std::stringbuf {
 public:
  explicit NotingOutput(const std::atomic<bool>& released) : released_(released) {}
  bool written_while_taken() const { return written_while_taken_; }

 protected:
  int sync() override {
    if (!released_.load() && !str().empty()) written_while_taken_ = true;
    return 0;
  }

 private:
  const std::atomic<bool>& released_;
  bool written_while_taken_ = false;
};

TEST(IpcAsync, AnAsynchronousCommandRunsOnceWhetherThePoolIsFreeOrTaken) {
  // Asynchronous commands all: an administrator's creation, which a second run would refuse, the sign-in,
  // a listing, and `planning_list` refused by its wrapper.
  const std::string script =
      R"({"command":"create_admin","args":{"input":["Alice","Martin","admin","un mot de passe solide"]}})" "\n"
      R"({"command":"login","args":{"username":"admin","password":"un mot de passe solide"}})" "\n"
      R"({"command":"list_projects"})" "\n"
      R"({"command":"planning_list","args":{}})" "\n";
  const std::string refused =
      "{\"error\":\"invalid args `projectId` for command `planning_list`: command planning_list missing required "
      "key projectId\"}";
  for (const bool taken : {false, true}) {
    SCOPED_TRACE(taken ? "every thread of the pool taken" : "the pool free");
    qv::test::InProcessIpc ipc;
    ASSERT_TRUE(ipc.ready());
    qv::Runtime& runtime = *ipc.app.runtime;
    std::atomic<bool> released{!taken};
    std::promise<void> release;
    std::shared_future<void> release_future = release.get_future().share();
    if (taken) {
      // The pool of the in-process front has two threads.
      for (int i = 0; i < 2; ++i) {
        std::promise<void> started;
        auto started_future = started.get_future();
        runtime.spawn([&started, release_future] {
          started.set_value();
          release_future.wait();
        });
        started_future.wait();
      }
    }
    NotingOutput buffer(released);
    std::ostream out(&buffer);
    std::istringstream in(script);
    auto front = std::async(std::launch::async, [&] { return qv::run_ipc(ipc.app, in, out); });
    if (taken) {
      // Long enough for a front that jumped the queue to have answered.
      EXPECT_EQ(front.wait_for(100ms), std::future_status::timeout);
      released = true;
      release.set_value();
    }
    ASSERT_EQ(front.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(front.get(), 0);
    EXPECT_FALSE(buffer.written_while_taken()) << "answered before a thread of the pool was free";
    std::vector<std::string> lines;
    std::istringstream o(buffer.str());
    for (std::string l; std::getline(o, l);)
      if (!l.starts_with(R"({"event")")) lines.push_back(l);
    ASSERT_EQ(lines.size(), 4u) << buffer.str();
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(lines[i].starts_with(R"({"ok":)")) << lines[i];
    EXPECT_EQ(lines[2], R"({"ok":[]})");
    EXPECT_EQ(lines[3], refused);
  }
}

// A write handed to the pool, then a read by a blocking caller (another front's request) before any thread took
// the write: the read waits its turn behind it, with a thread of the pool free all along, and so sees what the
// write made. Run in place, it would have read the folder before the administrator was created.
TEST(IpcAsync, ABlockingCallerNeverOvertakesATaskWaitingInTheQueue) {
  qv::test::InProcessIpc ipc;
  ASSERT_TRUE(ipc.ready());
  // One of the pool's two threads held: the other is free when the write comes.
  std::promise<void> started, release;
  auto started_future = started.get_future();
  std::shared_future<void> released = release.get_future().share();
  ipc.app.runtime->spawn([&started, released] {
    started.set_value();
    released.wait();
  });
  started_future.wait();
  // Released on every way out: the front's end waits for the pool.
  struct Release {
    std::promise<void>& promise;
    ~Release() { promise.set_value(); }
  } release_at_end{release};

  std::promise<qv::router::Outcome> written;
  auto written_future = written.get_future();
  ASSERT_TRUE(qv::router::invoke(
      ipc.app, qv::router::Request{"create_admin",
                                   {{"input", nlohmann::json::array({"Alice", "Martin", "admin", "un mot de passe solide"})}},
                                   [&written](qv::router::Outcome o) { written.set_value(std::move(o)); },
                                   nullptr}));
  const auto read = qv::router::call_blocking(ipc.app, "login",
                                              {{"username", "admin"}, {"password", "un mot de passe solide"}});
  ASSERT_EQ(written_future.wait_for(30s), std::future_status::ready);
  const auto write = written_future.get();
  EXPECT_TRUE(write) << qv::router::failure_json(write.error());
  ASSERT_TRUE(read) << "the read was answered before the write it followed: " << qv::router::failure_json(read.error());
  EXPECT_NE(read->find("\"username\":\"admin\""), std::string::npos) << *read;
}

}  // namespace

}  // namespace unit_fronts_ipc_async
