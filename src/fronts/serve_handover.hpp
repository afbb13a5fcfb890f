#pragma once
// What `serve` hands to the program that replaces it after an update (main's restart): its port, launch id
// and per-launch secret, so that a page left open finds the same address and is let in again once the new
// program listens; a core started again by hand draws a new secret, and the page is told to open the new
// address. The record travels in a sealed anonymous file inherited across exec, named by one environment
// variable that the new program removes at once: the secret never appears in an argument list, an
// environment or a file on disk, and only a sealed memory file is taken.

#include <optional>
#include <string>

namespace qv::fronts {

struct ServeHandover {
  int port = 0;
  std::string launch_id;  // 16 lower-case hexadecimal digits
  std::string secret;     // 64 lower-case hexadecimal digits
};

inline constexpr const char* kServeHandoverVariable = "QUENTROVIA_SERVE_HANDOVER_FD";

// The record as it is written; nothing for values a serve front never draws.
std::optional<std::string> serve_handover_text(const ServeHandover& handover);
// A record read back, checked field by field; nothing for anything else.
std::optional<ServeHandover> parse_serve_handover(std::string_view text);

// Just before exec: writes the record into a sealed memory file left open across exec and names it in the
// environment. False (and nothing left behind) when it cannot.
bool hand_over_serve(const ServeHandover& handover);
// At the start of `serve`: the record handed over by the program this one replaces, if any. The variable is
// removed and the file closed whatever it held.
std::optional<ServeHandover> take_serve_handover();

}  // namespace qv::fronts
