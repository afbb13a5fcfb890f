#pragma once
// The decision on a change of an existing VT book (a save, a trash, a restore): from the book as stored, what
// the change is (the book the editor hands in, or the trash mark set or taken off), the book's act log and who
// asks, either the one refusal that stops it or what to write. Pure: the caller reads everything first (the log, whether acts made here still wait for the
// platform, the items agents signed in mission entries, the missions' check) and writes the answer as it
// stands, so a refusal leaves the store as it was.
//
// A shared book (one with a log) keeps its stored reserves and pointages: the editor's reserve edits become
// acts, a changed pointage is refused, an agent is judged on the book as the log leaves it, and the closing
// stores the book with the log folded into it. The checks run in a fixed order and the first failing one
// decides: the reserve acts, the pointages, the agent's scope, the closing, the missions, the change rules.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/cahier_vt/acts.hpp"
#include "protocol/cahier_vt/authorization.hpp"
#include "protocol/cahier_vt/cahier.hpp"
#include "protocol/cahier_vt/signatures.hpp"

namespace qv::protocol::cahier_vt {

// The word a change writes for a state (the record keeps words; `book_state` reads them).
constexpr std::string_view book_state_word(BookState state) {
  return kBookStateWords[static_cast<std::size_t>(state)];
}

// The missions' check of a change, over the open missions a higher layer read beforehand: nothing, or the
// missions' own refusal sentence. An empty check passes every change.
using ChangeGuard = std::function<std::optional<std::string>(const CahierVt& stored, const CahierVt& next)>;

// What a change of a stored book is.
enum class ChangeKind : std::uint8_t {
  kSave,     // the book the editor hands in
  kTrash,    // the stored book put in the trash
  kRestore,  // the stored book taken out of it
};

struct ChangeInputs {
  std::string_view book_id;  // the book's UUID text, which the new acts name
  const CahierVt& stored;
  ChangeKind kind = ChangeKind::kSave;
  // A save's book; none for a trash or a restore, which change the stored book's trash mark alone (with the
  // reserves its log makes effective, so that a colleague's reserve changes stay as they are and no act is
  // recorded).
  const CahierVt* proposed = nullptr;
  std::span<const Received> log;  // the book's active acts; empty for a book not shared
  // The acts the editor had seen when the reserves were edited; none: the whole log.
  const std::optional<std::vector<std::string>>& seen;
  bool pending_acts = false;  // an act made here still waits for the platform
  std::string_view actor;
  std::string_view actor_name;
  ProjectRole role = ProjectRole::kAgent;
  std::chrono::system_clock::time_point now;
  const MissionSignedItems& signed_items;
  const ChangeGuard& missions;
  const std::function<ActId()>& new_act_id;  // a fresh id for each act recorded
};

enum class ChangeRefusalKind : std::uint8_t {
  kInvalidBookId,    // the book's id is no UUID: no act can name it
  kReserveAct,       // `detail`: the `vt_` code refusing a reserve edit of a shared book
  kSharedPointages,  // a shared book's pointage changed outside the act log
  kSharedClosing,    // a shared book closed with acts still to send or points still to settle
  kMissions,         // `detail`: the missions' sentence
  kRule,             // `rule`: the change rule broken
};

struct ChangeRefusal {
  ChangeRefusalKind kind = ChangeRefusalKind::kRule;
  std::string detail;
  CahierRule rule = CahierRule::kInvalid;
  // For `CahierRule::kInvalid`: the book validation's sentence on the book judged (none when it finds nothing).
  std::optional<std::string> fault;
  bool operator==(const ChangeRefusal&) const = default;
};

struct ChangeDecision {
  CahierVt book;                            // the book answered and sent to the platform
  std::vector<Received> acts;               // the reserve acts to record, in order
  std::optional<CahierVt> stored_override;  // stored instead of `book`: a shared book closed, its log folded in
  bool replicate = false;                   // the book changed otherwise than by its stamp
};

std::expected<ChangeDecision, ChangeRefusal> decide_change(const ChangeInputs& in);

// The refusal of a change rule on the book it judged.
ChangeRefusal rule_refusal(CahierRule rule, const CahierVt& judged);

}  // namespace qv::protocol::cahier_vt
