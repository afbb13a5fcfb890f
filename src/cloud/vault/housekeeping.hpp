#pragma once
// Removal of the chunk entries that no main entry uses any more (left by interrupted, failed or racing vault
// writes). Only names shaped "main:generation:index" are considered, never a main entry or a marker, and
// nothing written less than 600 seconds ago is deleted, so the chunks of a write in progress are safe.

#include <cstdint>

#include "cloud/vault/credential_store.hpp"
#include "domain/app_error.hpp"

namespace qv::cloud {

inline constexpr std::int64_t kOrphanMinimumAge = 600;

// The number of entries deleted (an entry already gone counts), or the listing's failure.
Result<std::uint64_t> vault_clean_orphans(CredentialStore& store);

// One clean-up for the background: logs what it removed, or that it could not run; answers nothing.
void vault_housekeeping(CredentialStore& store);

}  // namespace qv::cloud
