# The native secret vault (Secret Service over D-Bus): libsecret lives in the module libqv_keyring.so, opened
# by the core on the first use of the vault (platform/vault/native_vault.cpp).
pkg_check_modules(QV_LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
qv_module(qv_keyring_module qv_keyring ${CMAKE_SOURCE_DIR}/src/platform/vault/keyring_module.cpp
  PkgConfig::QV_LIBSECRET)

# The vault tests on the real Secret Service: a private session bus and an unlocked keyring around them
# (skipped only when neither can be started).
if(QV_BUILD_TESTS)
  cmake_language(DEFER CALL qv_keyring_tests)
  function(qv_keyring_tests)
    add_test(NAME secret_service_vault
             COMMAND ${CMAKE_SOURCE_DIR}/tests/scripts/with_keyring.sh $<TARGET_FILE:test_cloud_vault>
                     --gtest_filter=RealSecretService.*)
    set_tests_properties(secret_service_vault PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120
                         ENVIRONMENT "QV_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp")
  endfunction()
endif()
