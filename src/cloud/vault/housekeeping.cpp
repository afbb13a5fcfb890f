/*
 * Deletes old chunk entries whose generation their main entry does not name. vault_clean_orphans
 * takes the listing, lets chunk_name_parts split each name, and compares the generation with the
 * state main_entry_state finds for that main name. In doubt the entry stays: a main entry that
 * cannot be read or understood protects its chunks. vault_write also runs this clean-up after a
 * failed write, while vault_housekeeping adds only logging.
 */
#include "cloud/vault/housekeeping.hpp"

#include <string>
#include <unordered_map>

#include "cloud/errors.hpp"
#include "cloud/vault/vault.hpp"
#include "domain/json/uuid.hpp"
#include "domain/log.hpp"

namespace qv::cloud {
namespace {

struct ChunkName {
  // A view into the name given to chunk_name_parts, so that name must outlive this struct.
  std::string_view main;
  std::string generation;  // lowercase hyphenated
};

bool lower_hex(std::string_view s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// "main:generation:index" with main = 64 lowercase hex ":" 64 lowercase hex and a UUID generation.
std::optional<ChunkName> chunk_name_parts(std::string_view name) {
  // The name is split from the right because main has a colon of its own, at position 64.
  const auto index_colon = name.rfind(':');
  if (index_colon == std::string_view::npos || index_colon + 1 == name.size()) return std::nullopt;
  for (char c : name.substr(index_colon + 1))
    if (c < '0' || c > '9') return std::nullopt;
  const std::string_view before = name.substr(0, index_colon);
  const auto generation_colon = before.rfind(':');
  if (generation_colon == std::string_view::npos) return std::nullopt;
  const std::string_view main = before.substr(0, generation_colon);
  if (main.size() != 129 || main[64] != ':' || !lower_hex(main.substr(0, 64)) || !lower_hex(main.substr(65))) {
    return std::nullopt;
  }
  const std::string_view generation = before.substr(generation_colon + 1);
  // The standard text forms only: hyphenated, plain digits or braced.
  if (generation.size() != 36 && generation.size() != 32 && generation.size() != 38) return std::nullopt;
  auto uuid = json::Uuid::parse(generation);
  if (!uuid) return std::nullopt;
  // Written back in one form, so an uppercase or braced UUID still compares equal to the
  // generation from read_descriptor.
  return ChunkName{main, uuid->to_string()};
}

struct MainEntryState {
  enum class Kind { Absent, Current, Unusable } kind = Kind::Unusable;
  std::string generation;
};

MainEntryState main_entry_state(CredentialStore& store, std::string_view main) {
  auto entry = vault_entry_get(store, main);
  // A failed read yields Unusable, not Absent; as Absent, a passing store error would get a live
  // vault's chunks deleted.
  if (!entry) return {};
  if (!*entry) return {MainEntryState::Kind::Absent, {}};
  auto descriptor = read_descriptor(**entry);
  wipe(**entry);
  if (!descriptor) return {};
  return {MainEntryState::Kind::Current, std::move(descriptor->generation)};
}

}  // namespace

Result<std::uint64_t> vault_clean_orphans(CredentialStore& store) {
  auto listed = TRY(list_credential_entries(store));
  std::unordered_map<std::string, MainEntryState> states;
  std::uint64_t count = 0;
  for (const auto& item : listed) {
    auto parts = chunk_name_parts(item.name);
    // An age of 600 qualifies and 599 does not; negative ages are skipped as well.
    if (!parts || item.age < kOrphanMinimumAge) continue;
    auto [it, fresh] = states.try_emplace(std::string(parts->main));
    // The main entry is read once per pass for each main name, so a vault of 66 chunks costs one
    // read, not 66.
    if (fresh) it->second = main_entry_state(store, parts->main);
    const MainEntryState& state = it->second;
    const bool orphan = state.kind == MainEntryState::Kind::Absent ||
                        (state.kind == MainEntryState::Kind::Current && state.generation != parts->generation);
    if (!orphan) continue;
    // A deletion that fails is not counted and does not stop the pass; the entry is left for a
    // later one.
    if (vault_entry_delete(store, item.name)) ++count;
  }
  return count;
}

void vault_housekeeping(CredentialStore& store) {
  auto logger = log::get(kVaultLogTarget);
  auto removed = vault_clean_orphans(store);
  if (!removed) {
    logger->warn("Coffre natif : ménage impossible");
    return;
  }
  if (*removed > 0) logger->info("Coffre natif : {} morceau(x) orphelin(s) supprimé(s)", *removed);
}

}  // namespace qv::cloud
