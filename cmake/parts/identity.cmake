# The identity protocol: identity tokens, key sets, PKCE and offline permits, pure over the domain library
# (OpenSSL for the signatures).
qv_library(qv_identity_protocol src/identity_protocol qv_domain PkgConfig::OPENSSL)
target_link_libraries(qv_core PUBLIC qv_identity_protocol)
