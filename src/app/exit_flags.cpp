/*
 * Keeps two independent process-wide atomics that threads may read or set without a lock;
 * confirming an exit does not mark it requested.
 */
#include "app/exit_flags.hpp"

#include <atomic>

namespace qv {
namespace {

std::atomic<bool> g_exit_requested{false};
std::atomic<bool> g_exit_confirmed{false};

}  // namespace

bool exit_requested() { return g_exit_requested.load(); }
void mark_exit_requested() { g_exit_requested.store(true); }

bool exit_confirmed() { return g_exit_confirmed.load(); }
void confirm_exit() { g_exit_confirmed.store(true); }

}  // namespace qv
