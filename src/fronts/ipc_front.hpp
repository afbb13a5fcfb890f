#pragma once
// The scripted front: one JSON request a line on the input, one reply a line on the output.

#include <iosfwd>

#include "app/app.hpp"

namespace qv {

// Reads {"command":"…","args":{…}} lines until the end of input; writes {"ok":…}, {"error":…}
// and {"event":"…","payload":…} lines. Returns the process exit code.
int run_ipc(App& app, std::istream& in, std::ostream& out);

}  // namespace qv
