#pragma once
// The account service's one storage error and the conversions that lead to it. Each conversion writes one
// line to the log, under "quentrovia_studio_lib::cloud", naming the place in the program, the failing
// component and what it said, and answers Storage with kVaultMessage. Nothing of a secret reaches the log:
// a JSON failure is logged by its kind and position only (the reader's text may quote what it read, and a
// vault, token or permit record holds secrets), and credential-store failures by their kind.

#include <source_location>
#include <string_view>
#include <system_error>

#include "domain/app_error.hpp"
#include "platform/vault/vault.hpp"

namespace qv::json {
struct ReadError;
}

namespace qv::cloud {

inline constexpr std::string_view kCloudLogTarget = "quentrovia_studio_lib::cloud";
inline constexpr std::string_view kVaultLogTarget = "quentrovia_studio_lib::cloud::vault";
inline constexpr std::size_t kLoggedDetailChars = 300;

// The synchronisations with the central platform, on a workstation in the local mode whose profile no central
// account was bound to: a retry cannot help. A Session refusal, as every refusal of a workstation without a central
// session.
inline constexpr std::string_view kLocalModeSyncMessage =
    "Synchronisation indisponible en mode local : ce poste n’est relié à aucun compte central. Les données restent "
    "enregistrées sur ce poste.";

// Storage "Coffre natif indisponible ou accès refusé. …" (guards::kVaultMessage), without a log line.
AppError vault_storage_error();

// A failure of the credential store; `detail` names what was refused (never the secret).
AppError cloud_error_from_credential_store(platform::VaultFailure failure, std::string_view detail = {},
                                           std::source_location where = std::source_location::current());
// A refusal of ours before the store was called (target name, blob size), with its fixed text.
AppError cloud_error_from_credential_store(std::string_view refusal,
                                           std::source_location where = std::source_location::current());
// A JSON reading or writing failure: its kind (the reader's message up to the first quoted part) and position.
AppError cloud_error_from_json(const json::ReadError& error,
                               std::source_location where = std::source_location::current());
// A JSON failure without a reader error (a value that could not be written).
AppError cloud_error_from_json(std::string_view kind, std::source_location where = std::source_location::current());
AppError cloud_error_from_io(const std::error_code& error, std::source_location where = std::source_location::current());
AppError cloud_error_from_uuid(std::string_view reason, std::source_location where = std::source_location::current());
AppError cloud_error_from_lock(std::string_view detail, std::source_location where = std::source_location::current());
AppError cloud_error_from_poison(std::source_location where = std::source_location::current());
AppError cloud_error_from_shell(std::string_view detail, std::source_location where = std::source_location::current());
AppError cloud_error_from_fs(const std::error_code& error, std::source_location where = std::source_location::current());
AppError cloud_error_plain(std::source_location where = std::source_location::current());

// The part of a JSON reader's message that says what kind of failure it was, without anything it quoted.
std::string json_failure_kind(std::string_view message);

}  // namespace qv::cloud
