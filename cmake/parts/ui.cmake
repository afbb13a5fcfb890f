# Browser tests of the web UI (Playwright test runner from web/node_modules, Debian chromium)
# against `quentrovia-studio serve`; their screenshots are kept under test-artifacts/ui.
if(QV_BUILD_TESTS)
  find_program(QV_UI_NODE node)
  set(QV_UI_ENV "QV_BINARY=$<TARGET_FILE:quentrovia-studio>" "QV_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
                "QV_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp" "QV_ARTIFACTS=${CMAKE_BINARY_DIR}/test-artifacts/ui"
                "NODE_PATH=${CMAKE_SOURCE_DIR}/web/node_modules")
  cmake_language(DEFER CALL qv_ui_e2e_tests)
  # One ctest test a story file, and one for all the files of rules (no browser, a few seconds), so that
  # ctest spreads the files over its jobs by itself; the stories are the longest tests, and their cost makes
  # ctest start them first, so that none of them runs alone at the end of the suite.
  file(GLOB QV_UI_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/ui/*.test.ts)
  # A story keeps three processes busy (the test runner, chromium, `serve`): it counts as three of ctest's jobs, so
  # that a suite run with many jobs does not start so many stories at once that their deadlines pass for want of a core.
  # The programs a story starts record their statements, held to the owners' map once it ends (qv_sql_owners_check).
  function(qv_ui_e2e_test name filter cost processors)
    add_test(NAME e2e_ui_${name}
             COMMAND sh ${CMAKE_SOURCE_DIR}/tests/scripts/with_sql_owners.sh $<TARGET_FILE:qv_sql_owners_check>
                     ${CMAKE_BINARY_DIR}/test-tmp/statements-e2e_ui_${name}
                     ${QV_UI_NODE} ${CMAKE_SOURCE_DIR}/web/node_modules/@playwright/test/cli.js test
                     --config ${CMAKE_SOURCE_DIR}/tests/e2e/playwright.config.ts
                     --output ${CMAKE_BINARY_DIR}/test-artifacts/ui/results-${name} ${filter}
             WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/e2e)
    set_tests_properties(e2e_ui_${name} PROPERTIES ENVIRONMENT "${QV_UI_ENV}" TIMEOUT 1200 COST ${cost}
                         PROCESSORS ${processors})
  endfunction()
  function(qv_ui_e2e_tests)
    foreach(file ${QV_UI_FILES})
      get_filename_component(stem ${file} NAME)
      string(REGEX REPLACE "\\.test\\.ts$" "" stem ${stem})
      if(NOT stem MATCHES "_rules$")
        qv_ui_e2e_test(${stem} "ui/${stem}\\.test\\.ts$" 1000 3)
      endif()
    endforeach()
    qv_ui_e2e_test(screen_rules "_rules\\.test\\.ts$" 100 1)
  endfunction()
endif()
