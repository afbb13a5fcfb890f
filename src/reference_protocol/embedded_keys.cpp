#include "reference_protocol/signed_envelope.hpp"

// The build writes the deployment's public keys into this file (cmake/parts/reference_keys.cmake).
#if defined(QV_EMBEDDED_KEYS_FILE)
#include QV_EMBEDDED_KEYS_FILE
#else
namespace {
constexpr std::string_view kCatalogKeyPem{};
constexpr std::string_view kPermitKeyPem{};
}  // namespace
#endif

namespace qv::reference_protocol {

std::string_view embedded_catalog_key_pem() { return kCatalogKeyPem; }
std::string_view embedded_permit_key_pem() { return kPermitKeyPem; }

}  // namespace qv::reference_protocol
