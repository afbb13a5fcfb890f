#pragma once
// A save the disk kept although it answered an error: the database layer notes it where the commit found its
// transaction in the file, and the command router tells the page once the command is done. Process-wide, since a
// command may commit on another thread than the one that answers it.

#include <atomic>

namespace qv::disk_notice {

inline std::atomic<bool>& pending() {
  static std::atomic<bool> flag{false};
  return flag;
}

// Noted by the commit that was kept.
inline void note_kept_save() { pending().store(true, std::memory_order_release); }
// True once for every note; forgets it.
inline bool take() { return pending().exchange(false, std::memory_order_acq_rel); }

}  // namespace qv::disk_notice
