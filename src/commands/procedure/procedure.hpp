#pragma once
// The procedure library: the stored catalogue with each procedure's local state, the local search, the
// cached figures and source PDFs, the full refresh from the documentary server, the remote search, and the
// opening, pinning and on-demand download of one revision. Long operations hold the Store only around their
// database sections, never across a request, and check before each lasting write that the signed-in user
// and the session generation are those they started with.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "cloud/documentary_client.hpp"
#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "domain/clock.hpp"
#include "reference_protocol/procedure/document.hpp"
#include "reference_protocol/procedure/manifest.hpp"
#include "domain/byte_string.hpp"

namespace qv::commands::procedure {

namespace proc = qv::reference_protocol::procedure;

// What the library takes from its surroundings: the documentary server's signing key (PEM), the waits
// between attempts and the clock. The commands use the built-in key, real waits and the process clock.
struct Settings {
  std::string_view key_pem;
  qv::cloud::RetryWait wait;
  const Clock* clock = nullptr;  // null: the process clock
};
Settings default_settings();
// The settings' clock, else the process's, in seconds since the epoch.
std::int64_t now_seconds(const Settings& settings, AppState& state);
// The refusal of what is no procedure package (Validation).
inline std::unexpected<AppError> invalid() { return std::unexpected(proc::invalid_procedure_package_error()); }

// The signed-in user and the session generation at the start of a long operation.
struct SessionKey {
  std::string user_id;
  std::uint64_t generation = 0;
};
Result<SessionKey> capture_procedure_session(App& app);
// The invalid-package error when the user or the generation changed.
Status ensure_session_unchanged(App& app, const SessionKey& key);
// One file of the documentary server's procedures (a source, an image) at `path`, up to `cap` bytes; a 422 says
// why in its body, a request that cannot be sent is the offline error.
Result<std::string> fetch_procedure_file(const cloud::DocumentaryClient& client, std::string_view token,
                                         const std::string& path, std::uint64_t cap);
// Network failures (Session or Validation errors naming the network) become the offline error.
AppError map_procedure_offline_error(AppError error);

// The stored catalogue with "pinned" and "available" on every item.
Result<nlohmann::json> procedure_item_state(database::Connection& conn);

// ---- Commands ----
Result<nlohmann::json> procedure_catalog(AppState& state);
Result<nlohmann::json> procedure_search(AppState& state, std::string_view query, const Settings& settings);
Result<nlohmann::json> procedure_search(AppState& state, std::string_view query);
Result<ByteString> procedure_image(AppState& state, std::string_view revision_id, std::string_view sha256);

// The full refresh; the listing with "warning" when some kept revisions could not be brought up to date.
Result<nlohmann::json> sync_procedures(App& app, const Settings& settings);
Result<nlohmann::json> procedure_sync(App& app);

// Brings one revision up to date in the cache (no request when its cached envelope is current).
Result<proc::Document> download_procedure(App& app, const qv::cloud::DocumentaryClient& client,
                                          std::string_view access_token, std::string_view revision_id,
                                          const SessionKey& key, const Settings& settings);
// The catalogue item with the full document, "available" and "pinned"; downloads a missing revision first.
Result<nlohmann::json> open_procedure(App& app, std::string_view revision_id, const Settings& settings);
Result<nlohmann::json> procedure_open(App& app, std::string_view revision_id);
Result<nlohmann::json> pin_procedure(App& app, std::string_view revision_id, bool pinned, const Settings& settings);
Result<nlohmann::json> procedure_pin(App& app, std::string_view revision_id, bool pinned);

Result<nlohmann::json> remote_search(App& app, std::string_view query, const Settings& settings);
Result<nlohmann::json> procedure_remote_search(App& app, std::string_view query);

Result<ByteString> source_pdf(App& app, std::string_view revision_id, const Settings& settings);
Result<ByteString> procedure_source(App& app, std::string_view revision_id);

}  // namespace qv::commands::procedure
