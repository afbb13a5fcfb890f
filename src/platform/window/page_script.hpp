#pragma once
// Scripts run in the page of the window. The window front sets the runner while its page is open; serve and
// ipc show no window, so no runner is set there (tests set their own).

#include <functional>
#include <string>

namespace qv::platform {

using PageScriptRunner = std::function<bool(std::string script)>;

// Replaces the runner (an empty one removes it).
void set_page_script_runner(PageScriptRunner runner);
// Whether a window page can take scripts now.
bool has_page_script_runner();
// Queues the script in the page; false without a page or when it could not be queued.
bool run_page_script(std::string script);

}  // namespace qv::platform
