#pragma once
// The notices a pull brings the user, through the rows of the kinds that have some (the missions): what the
// user had is read before each pull, the notices since then go to the page as the row's event and to the
// desktop after it. Never fails a cycle.

#include <any>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "database/sync/replicated_kinds.hpp"

namespace qv::cloud::sync {

// What each kind with notices held before a pull; none when the store could not be read.
struct PullSnapshots {
  std::vector<std::pair<const database::ReplicatedKind*, std::any>> kinds;
};

PullSnapshots pull_snapshots(App& app);
// The notices since the snapshots: each kind's event and its desktop notifications.
void notify_pull_notices(App& app, const PullSnapshots& snapshots);

}  // namespace qv::cloud::sync
