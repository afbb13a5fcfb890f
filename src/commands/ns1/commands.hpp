#pragma once
// The NS1 commands as the router calls them; their work is in ns1.hpp.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/session.hpp"
#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "domain/clock.hpp"
#include "router/router.hpp"

namespace qv::commands::ns1 {

inline constexpr std::string_view kNoLinesMessage = "Ajoutez au moins une ligne";
inline constexpr std::string_view kTamperedArchiveMessage = "Empreinte de l’archive PDF invalide";
inline constexpr std::string_view kLocalDestinationMessage = "Destination locale requise";
inline constexpr std::string_view kPdfExtensionMessage = "Extension PDF requise";
inline constexpr std::string_view kCopyFailedMessage =
    "Export archivé mais copie impossible. Réessayez depuis les archives.";
inline constexpr std::string_view kInterruptedMessage = "Export interrompu";
inline constexpr std::string_view kProposedFileName = "Demande_NS1.pdf";

// Bytes as the JSON array of their values, 0 to 255, in order.
std::string byte_array_json(std::span<const std::uint8_t> bytes);

// A new archived export of a stored request, in one transaction: the request read back and checked (lines
// strictly unless `draft`), its PDF rendered, its revision and lines frozen once, the PDF archived with its
// SHA-256 and the audit row "ns1_export_archived". Answers the export id and the PDF.
Result<std::pair<std::string, std::vector<std::uint8_t>>> export_ns1_request(database::Connection& conn,
                                                                             const SessionUser& session,
                                                                             std::string_view request_id, bool draft,
                                                                             const Clock& clock = system_clock());
// An archived PDF after the owner and digest checks.
Result<std::vector<std::uint8_t>> read_ns1_export(database::Connection& conn, const SessionUser& session,
                                                  std::string_view export_id);

// The limits of one symbols exchange: the whole of it, up to the end of the body, and the body's size.
struct SymbolsLimits {
  std::chrono::milliseconds total_timeout = std::chrono::seconds(20);
  std::uint64_t body_limit = 4'194'304;
};
// The command's work with its limits (tests shorten the time limit).
Result<nlohmann::json> ns1_symbols_request_with(App& app, std::optional<nlohmann::json> change,
                                               std::optional<bool> cached, const SymbolsLimits& limits);

// Commands.
Result<nlohmann::json> ns1_change(AppState& state, std::string action, nlohmann::json data);
// The reads' answers, the preview's PDF as the array of its byte values.
Result<router::RawJson> ns1_read(AppState& state, std::string action, nlohmann::json data);
// {"bytes": the PDF as byte values, "id": the export id}.
Result<router::RawJson> ns1_export(App& app, std::string id, bool draft, std::optional<std::string> archive);
// The symbols document: the cached one (`cached` without `change`), else the server's answer to a GET, or to
// the POST of `change` (admins only), cached for the signed-in user.
Result<nlohmann::json> ns1_symbols_request(App& app, std::optional<nlohmann::json> change, std::optional<bool> cached);

}  // namespace qv::commands::ns1
