/*
 * Keeps one process-wide script runner behind a mutex, so that threads can set, test and call it.
 */
#include "platform/window/page_script.hpp"

#include <mutex>

namespace qv::platform {
namespace {

std::mutex& runner_mutex() {
  static std::mutex m;
  return m;
}
PageScriptRunner& runner() {
  static PageScriptRunner r;
  return r;
}

}  // namespace

void set_page_script_runner(PageScriptRunner r) {
  std::lock_guard lock(runner_mutex());
  runner() = std::move(r);
}

bool has_page_script_runner() {
  std::lock_guard lock(runner_mutex());
  return static_cast<bool>(runner());
}

bool run_page_script(std::string script) {
  // The copy is called after the lock is released, so a runner may itself replace the runner
  // without deadlock.
  PageScriptRunner r;
  {
    std::lock_guard lock(runner_mutex());
    r = runner();
  }
  return r && r(std::move(script));
}

}  // namespace qv::platform
