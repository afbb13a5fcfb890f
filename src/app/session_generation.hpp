#pragma once
// The session generation: a process-wide counter that moves on whenever the signed-in central session
// changes or must be established again. A long operation reads it at its start and compares it before its
// last irreversible step; a reply to an older generation is ignored.

#include <cstdint>

namespace qv {

std::uint64_t session_generation();
void bump_session_generation();

}  // namespace qv
