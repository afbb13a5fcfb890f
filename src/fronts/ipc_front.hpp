#pragma once
// The scripted front: one JSON request a line on the input, one reply a line on the output.

#include <cstddef>
#include <iosfwd>

#include "app/app.hpp"
#include "router/router.hpp"

namespace qv {

// Reads {"command":"…","args":{…}} lines until the end of input; writes {"ok":…}, {"error":…}
// and {"event":"…","payload":…} lines. A line longer than `max_line` bytes is answered with an error
// without being held, and reading goes on after it. Returns the process exit code.
int run_ipc(App& app, std::istream& in, std::ostream& out, std::size_t max_line = platform::process_request_limits().request_bytes);

// The same on a file descriptor (standard input), until its end or until `stop_fd` becomes readable
// (the stop signals): the line being read when the stop comes is dropped, the replies already due are written.
int run_ipc_fd(App& app, int in_fd, int stop_fd, std::ostream& out, std::size_t max_line = platform::process_request_limits().request_bytes);

}  // namespace qv
