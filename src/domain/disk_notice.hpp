#pragma once
// A save the disk kept although it answered an error: the database layer notes it where the commit found its
// transaction in the file, and the command router tells the page once the command is done. Process-wide, since a
// command may commit on another thread than the one that answers it.

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace qv::disk_notice {

enum class Notice : int {
  None = 0,
  // In the file and on the disk, although the disk reported an error.
  Kept = 1,
  // In the file, but its folder could not be flushed since: a power cut can still undo it.
  Unsecured = 2,
  // A session opened although the disk took none of its sign-in's writes: it reads, every save is refused.
  ReadOnlySession = 3,
};

inline std::atomic<int>& pending() {
  static std::atomic<int> noted{0};
  return noted;
}

// Keeps the graver of the note already there and `n`: an unsecured save is never told as a kept one.
inline void note(Notice n) {
  auto& p = pending();
  int now = p.load(std::memory_order_relaxed);
  while (now < static_cast<int>(n) &&
         !p.compare_exchange_weak(now, static_cast<int>(n), std::memory_order_release, std::memory_order_relaxed)) {
  }
}

// The title of the kept save's warning (its message is kKeptDespiteDiskMessage).
inline constexpr std::string_view kKeptTitle = "Enregistrement effectué";
// A save that is in the file, but whose folder the disk has not flushed since (the flush that makes the removal of
// its journal durable): a power cut before the next flush would bring the journal back and undo it. Told for every
// save until a flush of that folder succeeds.
inline constexpr std::string_view kUnsecuredTitle = "Enregistrement non sécurisé";
inline constexpr std::string_view kUnsecuredMessage =
    "Enregistrement écrit, mais pas encore sécurisé sur le disque : le disque n’a pas confirmé l’écriture, et une "
    "coupure de courant pourrait encore l’annuler. Laissez l’appareil allumé et branché, copiez vos données sur un "
    "autre support dès que possible, puis faites vérifier ce disque.";

// Every later save in that folder while its flush still fails: refused before anything is written, since a save
// written meanwhile could, after a power cut, have the earlier one's journal rolled back over it. « {} » is the
// database's folder.
inline constexpr std::string_view kRefusedHead = "Disque défaillant, enregistrement refusé : le disque du dossier ";
inline constexpr std::string_view kRefusedTail =
    " ne confirme plus ses écritures, et rien n’a été écrit. Les enregistrements déjà faits sont conservés et restent "
    "consultables (seul un enregistrement signalé « non sécurisé » pourrait encore être annulé par une coupure de "
    "courant). Laissez l’appareil allumé et branché, copiez vos données sur un autre support, puis faites vérifier "
    "ce disque ; l’enregistrement redevient possible dès que le disque confirme à nouveau ses écritures.";

// The title of the warning of a session opened to read only; its message is the disk's own refusal (a failing
// disk, a full one, a read-only folder), which says why nothing can be saved and what to do.
inline constexpr std::string_view kReadOnlySessionTitle = "Session ouverte en consultation seule";

// Noted by the commit that was kept.
inline void note_kept_save() { note(Notice::Kept); }
// Noted by a save whose folder still owes its flush.
inline void note_unsecured_save() { note(Notice::Unsecured); }

struct ReadOnlyReason {
  std::mutex m;
  std::string why;
};
inline ReadOnlyReason& read_only_reason() {
  static ReadOnlyReason r;
  return r;
}
// Noted by a sign-in that opened its session although the disk refused its writes, `why` being that refusal.
inline void note_read_only_session(std::string why) {
  {
    std::lock_guard lock(read_only_reason().m);
    read_only_reason().why = std::move(why);
  }
  note(Notice::ReadOnlySession);
}
// The refusal behind the last read-only session noted; forgets it.
inline std::string take_read_only_reason() {
  std::lock_guard lock(read_only_reason().m);
  return std::exchange(read_only_reason().why, std::string());
}

// The gravest note since the last take; forgets it.
inline Notice take() { return static_cast<Notice>(pending().exchange(0, std::memory_order_acq_rel)); }

}  // namespace qv::disk_notice
