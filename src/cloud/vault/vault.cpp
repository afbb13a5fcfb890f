/*
 * Saves a Vault as JSON text cut into chunk entries and puts it together again. vault_store
 * serializes and hands the text to vault_write, which tries vault_write_chunks and may try once
 * more after vault_clean_orphans; vault_read goes the other way through vault_read_chunked and
 * vault_from_bytes. The two directions meet in the Descriptor of the main entry: a write replaces
 * it only after the new chunks are stored, and a read accepts the chunks only if they match its
 * length and digest. The Wire structs hold the JSON form and are converted to and from the public
 * types.
 */
#include "cloud/vault/vault.hpp"

#include <charconv>

#include "cloud/errors.hpp"
#include "cloud/vault/housekeeping.hpp"
#include "domain/encoding.hpp"
#include "domain/helpers.hpp"
#include "domain/json/json.hpp"
#include "domain/log.hpp"

namespace qv::cloud {
namespace {

// The records as they are read and written: snake_case keys, unknown members ignored.
struct WirePermit {
  std::string payload;
  std::string signature;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("SignedPermit", UnknownKeys::kIgnore, field("payload", &WirePermit::payload),
                  field("signature", &WirePermit::signature));
  }
};

struct WireTokens {
  std::string access_token;
  std::string refresh_token;
  std::optional<std::string> id_token;
  std::uint64_t expires_in = 0;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Tokens", UnknownKeys::kIgnore, field("access_token", &WireTokens::access_token),
                  field("refresh_token", &WireTokens::refresh_token), field("id_token", &WireTokens::id_token, kDefault),
                  field("expires_in", &WireTokens::expires_in));
  }
};

struct WireVault {
  WireTokens tokens;
  nlohmann::json principal;
  std::string subject;
  std::string device;
  std::string device_proof;
  std::optional<std::string> organization;
  std::optional<WirePermit> permit;
  std::int64_t observed = 0;
  std::int64_t access_expires = 0;
  bool refresh_uncertain = false;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Vault", UnknownKeys::kIgnore, field("tokens", &WireVault::tokens),
                  field("principal", &WireVault::principal), field("subject", &WireVault::subject),
                  field("device", &WireVault::device), field("device_proof", &WireVault::device_proof, kDefault),
                  field("organization", &WireVault::organization, kDefault), field("permit", &WireVault::permit, kDefault),
                  field("observed", &WireVault::observed), field("access_expires", &WireVault::access_expires),
                  field("refresh_uncertain", &WireVault::refresh_uncertain));
  }
};

// The member names must match the text descriptor_text builds by hand; renaming one on a single
// side makes newly written main entries unreadable.
struct WireDescriptor {
  std::uint32_t format = 0;
  std::string generation;
  std::uint64_t chunks = 0;
  std::uint64_t length = 0;
  std::string sha256;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Descriptor", field("format", &WireDescriptor::format),
                  field("generation", &WireDescriptor::generation), field("chunks", &WireDescriptor::chunks),
                  field("length", &WireDescriptor::length), field("sha256", &WireDescriptor::sha256));
  }
};

// sign_in_pending is deliberately not carried over, so a vault read back has it false. Any new
// stored member of Vault needs a line here, in from_wire and in the record of WireVault.
WireVault to_wire(const Vault& v) {
  WireVault w;
  w.tokens = WireTokens{v.tokens.access_token, v.tokens.refresh_token, v.tokens.id_token, v.tokens.expires_in};
  w.principal = v.principal;
  w.subject = v.subject;
  w.device = v.device;
  w.device_proof = v.device_proof;
  w.organization = v.organization;
  if (v.permit) w.permit = WirePermit{v.permit->payload, v.permit->signature};
  w.observed = v.observed;
  w.access_expires = v.access_expires;
  w.refresh_uncertain = v.refresh_uncertain;
  return w;
}

Vault from_wire(WireVault&& w) {
  Vault v;
  v.tokens = Tokens{std::move(w.tokens.access_token), std::move(w.tokens.refresh_token), std::move(w.tokens.id_token),
                    w.tokens.expires_in};
  v.principal = std::move(w.principal);
  v.subject = std::move(w.subject);
  v.device = std::move(w.device);
  v.device_proof = std::move(w.device_proof);
  v.organization = std::move(w.organization);
  if (w.permit) v.permit = SignedPermit{std::move(w.permit->payload), std::move(w.permit->signature)};
  v.observed = w.observed;
  v.access_expires = w.access_expires;
  v.refresh_uncertain = w.refresh_uncertain;
  return v;
}

// The index is plain decimal from 0, so a full vault of 66 chunks ends at ":65". chunk_name_parts
// must be able to split what is built here.
std::string chunk_name(std::string_view main_name, std::string_view generation, std::size_t index) {
  std::string name(main_name);
  name += ':';
  name += generation;
  name += ':';
  name += std::to_string(index);
  return name;
}

}  // namespace

nlohmann::json vault_to_json(const Vault& vault) { return json::to_value(to_wire(vault)); }

Result<std::string> vault_serialize(const Vault& vault) {
  nlohmann::json value = vault_to_json(vault);
  // The is_object test matters because erasing by key throws on other JSON types, and this line is
  // outside the try. A vault read back therefore has no photo in its principal.
  if (auto it = value.find("principal"); it != value.end() && it->is_object()) it->erase("photo");
  try {
    return json::to_text(value);
  } catch (const std::exception&) {
    return fail(cloud_error_from_json("écriture"));
  }
}

Result<Vault> vault_from_bytes(std::string_view bytes) {
  auto wire = json::from_json<WireVault>(bytes);
  if (!wire) return fail(cloud_error_from_json(wire.error()));
  return from_wire(std::move(*wire));
}

// An inline main entry starts with "QVV2" and so gives none here: housekeeping then sees it as
// Unusable, and a write over it has no previous generation to retire.
std::optional<Descriptor> read_descriptor(std::string_view bytes) {
  // Only the object form is a Descriptor.
  std::size_t first = bytes.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || bytes[first] != '{') return std::nullopt;
  auto wire = json::from_json<WireDescriptor>(bytes);
  if (!wire) return std::nullopt;
  // The count must follow from the length: 4,500 bytes need (4,500 + 1,999) / 2,000 = 3 chunks, so
  // a Descriptor claiming 2 is refused. With the length capped, loops over chunks run at most 66
  // times.
  if (wire->format != 1 || wire->length < 1 || wire->length > kVaultRecordLimit ||
      wire->chunks != vault_chunk_count(wire->length)) {
    return std::nullopt;
  }
  auto generation = json::Uuid::parse(wire->generation);
  if (!generation) return std::nullopt;
  return Descriptor{generation->to_string(), wire->chunks, wire->length, std::move(wire->sha256)};
}

std::string descriptor_text(std::string_view generation, std::uint64_t chunks, std::uint64_t length,
                            std::string_view sha256) {
  // Nothing is escaped, so callers must pass a UUID and a hex digest; a quote or backslash in
  // either would break the JSON.
  std::string out = R"({"format":1,"generation":")";
  out += generation;
  out += R"(","chunks":)";
  out += std::to_string(chunks);
  out += R"(,"length":)";
  out += std::to_string(length);
  out += R"(,"sha256":")";
  out += sha256;
  out += "\"}";
  return out;
}

Result<std::optional<std::string>> vault_read_chunked(CredentialStore& store, std::string_view main_name) {
  auto main = TRY(vault_entry_get(store, main_name));
  // A missing main entry is a normal result, no vault yet, whereas a missing chunk further down is
  // an error.
  if (!main) return std::optional<std::string>();
  std::string entry = std::move(*main);
  if (entry.size() >= kInlineMagic.size() && std::string_view(entry).substr(0, kInlineMagic.size()) == kInlineMagic) {
    // substr copies, so the entry still holds the secret and is wiped separately. vault_entry_get
    // caps an entry at 2,560 bytes, which leaves an inline record at most 2,555.
    std::string record = entry.substr(kInlineMagic.size());
    wipe(entry);
    if (record.empty() || record.size() > kVaultRecordLimit) {
      wipe(record);
      return fail(cloud_error_plain());
    }
    return std::optional<std::string>(std::move(record));
  }
  // Not a secret: the Descriptor names a generation, a length and a digest.
  std::size_t first = entry.find_first_not_of(" \t\r\n");
  if (first == std::string::npos || entry[first] != '{') return fail(cloud_error_from_json("descripteur illisible"));
  auto wire = json::from_json<WireDescriptor>(entry);
  if (!wire) return fail(cloud_error_from_json(wire.error()));
  if (wire->format != 1 || wire->length < 1 || wire->length > kVaultRecordLimit ||
      wire->chunks != vault_chunk_count(wire->length)) {
    return fail(cloud_error_plain());
  }
  auto generation = json::Uuid::parse(wire->generation);
  if (!generation) return fail(cloud_error_plain());
  const std::string gen_text = generation->to_string();
  std::string record;
  // Reserving the full length keeps the appends from reallocating, which would leave partial
  // copies of the secret in freed memory that wipe cannot reach. The length was checked above, so
  // this asks for 131,072 bytes at most.
  record.reserve(wire->length);
  for (std::uint64_t i = 0; i < wire->chunks; ++i) {
    auto chunk = vault_entry_get(store, chunk_name(main_name, gen_text, i));
    if (!chunk) {
      wipe(record);
      return fail(chunk.error());
    }
    // The store accepts up to 2,560 bytes per entry, so a chunk of 2,001 to 2,560 bytes gets this
    // far and is refused here.
    if (!*chunk || (*chunk)->size() > kVaultChunkSize) {
      if (*chunk) wipe(**chunk);
      wipe(record);
      return fail(cloud_error_plain());
    }
    record += **chunk;
    wipe(**chunk);
  }
  // Chunks are not checked one by one; a short, altered or swapped chunk shows up only in the
  // total length or the digest.
  if (record.size() != wire->length || sha256_hex(record) != wire->sha256) {
    wipe(record);
    return fail(cloud_error_plain());
  }
  return std::optional<std::string>(std::move(record));
}

Result<std::optional<Vault>> vault_read(CredentialStore& store, std::string_view main_name) {
  auto bytes = TRY(vault_read_chunked(store, main_name));
  if (!bytes) return std::optional<Vault>();
  auto vault = vault_from_bytes(*bytes);
  // Wiped before the result is tested, so the text is also cleared when parsing fails.
  wipe(*bytes);
  if (!vault) return fail(vault.error());
  return std::optional<Vault>(std::move(*vault));
}

Status vault_write_chunks(CredentialStore& store, std::string_view main_name, std::string_view record) {
  // An empty record would give a Descriptor of length 0, which the readers reject.
  if (record.empty() || record.size() > kVaultRecordLimit) return fail(cloud_error_plain());
  // The generation to retire (lowercase hyphenated) once the new one is in place.
  std::optional<Descriptor> previous;
  {
    // If the current main entry cannot be read, the write stops here, before anything has been
    // stored.
    auto main = TRY(vault_entry_get(store, main_name));
    if (main) {
      previous = read_descriptor(*main);
      wipe(*main);
    }
  }
  const std::string generation = new_id();
  const std::string digest = sha256_hex(record);
  const std::size_t chunks = vault_chunk_count(record.size());
  for (std::size_t i = 0; i < chunks; ++i) {
    // A record of 4,500 bytes gives pieces of 2,000, 2,000 and 500; substr shortens the last one
    // by itself.
    std::string piece(record.substr(i * kVaultChunkSize, kVaultChunkSize));
    auto written = vault_entry_set(store, chunk_name(main_name, generation, i), piece);
    wipe(piece);
    if (!written) {
      // The range includes i itself, since a write reported as failed may still have left an
      // entry, and deleting an absent one succeeds. The main entry has not been touched, so the
      // previous vault stays readable.
      for (std::size_t j = 0; j <= i; ++j) (void)vault_entry_delete(store, chunk_name(main_name, generation, j));
      return fail(written.error());
    }
  }
  // This single write makes the new generation current. If it fails, the previous chunks are kept,
  // and the new ones stay as candidates for vault_clean_orphans once they are 600 seconds old.
  TRY(vault_entry_set(store, main_name, descriptor_text(generation, chunks, record.size(), digest)));
  // Old chunks go only after the switch; deleted earlier, they would leave the main entry naming
  // an incomplete set. Failed deletions are ignored because the new vault is already in place and
  // the leftovers are orphans.
  if (previous && previous->generation != generation) {
    for (std::uint64_t i = 0; i < previous->chunks; ++i)
      (void)vault_entry_delete(store, chunk_name(main_name, previous->generation, i));
  }
  return {};
}

Status vault_write(CredentialStore& store, std::string_view main_name, std::string_view record) {
  auto first = vault_write_chunks(store, main_name, record);
  if (first) return {};
  auto cleaned = vault_clean_orphans(store);
  // Without a removed entry nothing has changed in the store, so no second attempt is made. The
  // chunks of the attempt that just failed are too young to be removed by this clean-up.
  if (!cleaned || *cleaned == 0) return first;
  log::get(kVaultLogTarget)->warn("Coffre natif plein : morceaux orphelins supprimés, nouvel essai");
  if (vault_write_chunks(store, main_name, record)) return {};
  // When the retry fails too, the caller gets the error of the first attempt.
  return first;
}

Status vault_store(CredentialStore& store, std::string_view main_name, const Vault& vault) {
  std::string text = TRY(vault_serialize(vault));
  auto stored = vault_write(store, main_name, text);
  wipe(text);
  return stored;
}

}  // namespace qv::cloud
