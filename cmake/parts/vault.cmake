# The native secret vault (Secret Service over D-Bus).
pkg_check_modules(QV_LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
target_link_libraries(qv_core PUBLIC PkgConfig::QV_LIBSECRET)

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
