#pragma once
// The update service state registered by the setup hook. The update subsystem owns everything in it
// beyond the fields start-up sets: the updates directory, the journal and the disabled flag.

#include <filesystem>
#include <mutex>

#include <nlohmann/json.hpp>

namespace qv {

struct Updates {
  std::filesystem::path dir;  // "updates" in the data directory; empty when the service is disabled
  std::mutex journal_mutex;   // one holder at a time, never held while waiting on another lock
  nlohmann::ordered_json journal;  // the update journal, keys in declared order
  bool disabled = false;      // the journal could not be loaded: no change of it is ever written
};

}  // namespace qv
