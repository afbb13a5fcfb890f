/*
 * Counts in one atomic, so concurrent bumps are never lost.
 */
#include "app/session_generation.hpp"

#include <atomic>

namespace qv {
namespace {

// Built on first use, whatever the static initialisation order.
std::atomic<std::uint64_t>& generation() {
  static std::atomic<std::uint64_t> g{0};
  return g;
}

}  // namespace

std::uint64_t session_generation() { return generation().load(); }
void bump_session_generation() { generation().fetch_add(1); }

}  // namespace qv
