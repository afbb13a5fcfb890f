#pragma once
// A signed catalogue made usable: loading (verification, duplicate-key scan, bootstrap or catalogue,
// validation), the freshness test against the caller's clock, the anti-rollback test against the installed
// version and its digest, and the continuity of history between the installed catalogue and a new one.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "reference_protocol/catalog.hpp"
#include "reference_protocol/signed_envelope.hpp"
#include "reference_protocol/verdict.hpp"

namespace qv::reference_protocol {

struct BootstrapMarker {
  bool operator==(const BootstrapMarker&) const = default;
};

struct LoadedCatalog {
  std::vector<std::uint8_t> payload;               // exactly the signed bytes
  std::variant<BootstrapMarker, Catalog> content;  // a bootstrap, or a read and validated catalogue

  bool is_bootstrap() const { return std::holds_alternative<BootstrapMarker>(content); }
  const Catalog& catalog() const { return std::get<Catalog>(content); }
};

Verdict<LoadedCatalog> load_signed_catalog(std::string_view envelope_text, const ServerPublicKey& key);

// The catalogue's dates against `now` (UTC) and the last time the caller observed a catalogue: the clock may
// run at most 300 s behind either; expiry has no tolerance.
Check check_catalog_freshness(const Catalog& catalog, std::chrono::system_clock::time_point now,
                              std::optional<std::chrono::system_clock::time_point> last_observed);

// Refuses a version below the installed one, and a different content under the installed version unless it
// differs only by "previousReference" metadata and the installed payload was the canonical text of the rest.
Check check_catalog_rollback(const Catalog& catalog, std::span<const std::uint8_t> payload,
                             std::uint64_t installed_version, std::string_view installed_digest);

// The catalogue written canonically without its "previousReference" metadata entries; none when it held
// no such entry.
std::optional<std::string> canonical_catalog_json(const Catalog& catalog);

// What one catalogue published must still be in every later one: NS1 versions, purge orders, documents with
// their editions, files and validations (unless purged).
Check check_catalog_history(const Catalog& installed, const Catalog& incoming);

}  // namespace qv::reference_protocol
