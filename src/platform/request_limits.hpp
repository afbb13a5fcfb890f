#pragma once
// How much one request may carry, as settings with their defaults, each changeable through an
// environment variable read once at start-up:
//
//   QUENTROVIA_MAX_REQUEST_BYTES  the largest request text a front accepts (default 513 MiB: one 128 MiB
//                                 file written as numbers of up to four characters a byte, "255,", with
//                                 1 MiB for the other arguments); a longer one is refused unread.
//   QUENTROVIA_MAX_EXPORT_BYTES   the most file bytes one export command writes in one call (default
//                                 256 MiB: a request of the default size holds at most that many bytes,
//                                 since every byte takes two characters at least, "0,").
//
// With both, one request holds at most its text and its bytes in memory: about 0.8 GiB at the defaults.

#include <cstddef>

namespace qv {
struct App;
}

namespace qv::platform {

inline constexpr std::size_t kDefaultRequestBytes = 4 * (std::size_t{128} << 20) + (std::size_t{1} << 20);
inline constexpr std::size_t kDefaultExportBytes = std::size_t{256} << 20;

struct RequestLimits {
  std::size_t request_bytes = kDefaultRequestBytes;
  std::size_t export_bytes = kDefaultExportBytes;
};

// The defaults with the environment's overrides (a positive decimal number of bytes; anything else keeps
// the default); read once per process.
const RequestLimits& process_request_limits();

// The limits of `app` (its own when set, else the process's).
const RequestLimits& limits_of(const App& app);

}  // namespace qv::platform
