# Public keys of the documentary server (catalogues, procedures, knowledge releases) and of the permit
# issuer, embedded at build time from PEM files: -DQV_CATALOG_KEY_PEM=<file> -DQV_PERMIT_KEY_PEM=<file>.
# Only public keys are accepted. Without them the build carries none and refuses every signed envelope.
set(QV_CATALOG_KEY_PEM "" CACHE FILEPATH "PEM public key of the documentary server")
set(QV_PERMIT_KEY_PEM "" CACHE FILEPATH "PEM public key of the permit issuer")

function(qv_read_public_key_pem var file)
  set(text "")
  if(file)
    file(READ ${file} text)
    if(NOT text MATCHES "^-----BEGIN PUBLIC KEY-----")
      message(FATAL_ERROR "${file} is not a PEM public key")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  endif()
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

qv_read_public_key_pem(QV_CATALOG_KEY_TEXT "${QV_CATALOG_KEY_PEM}")
qv_read_public_key_pem(QV_PERMIT_KEY_TEXT "${QV_PERMIT_KEY_PEM}")
set(QV_EMBEDDED_KEYS_INC ${CMAKE_BINARY_DIR}/generated/reference_protocol/embedded_keys.inc)
file(CONFIGURE OUTPUT ${QV_EMBEDDED_KEYS_INC} CONTENT
"namespace {\nconstexpr std::string_view kCatalogKeyPem = R\"pem(${QV_CATALOG_KEY_TEXT})pem\";\nconstexpr std::string_view kPermitKeyPem = R\"pem(${QV_PERMIT_KEY_TEXT})pem\";\n}  // namespace\n" @ONLY)
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/reference_protocol/embedded_keys.cpp
  PROPERTIES COMPILE_DEFINITIONS "QV_EMBEDDED_KEYS_FILE=\"${QV_EMBEDDED_KEYS_INC}\"")
