# Browser tests of the web UI (Playwright test runner from web/node_modules, Debian chromium)
# against `quentrovia-studio serve`; their screenshots are kept under test-artifacts/ui.
if(QV_BUILD_TESTS)
  find_program(QV_UI_NODE node)
  set(QV_UI_ENV "QV_BINARY=$<TARGET_FILE:quentrovia-studio>" "QV_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
                "QV_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp" "QV_ARTIFACTS=${CMAKE_BINARY_DIR}/test-artifacts/ui"
                "NODE_PATH=${CMAKE_SOURCE_DIR}/web/node_modules")
  cmake_language(DEFER CALL qv_ui_e2e_tests)
  # The browser files are cut into shards (whole files each), so that ctest runs them side by side with
  # the other tests and each shard stays well inside its time limit. They are the longest tests: their cost
  # makes ctest start them first, so that they do not run alone at the end of the suite.
  set(QV_UI_SHARDS 6)
  function(qv_ui_e2e_tests)
    foreach(shard RANGE 1 ${QV_UI_SHARDS})
      add_test(NAME e2e_ui_playwright_${shard}
               COMMAND ${QV_UI_NODE} ${CMAKE_SOURCE_DIR}/web/node_modules/@playwright/test/cli.js test
                       --config ${CMAKE_SOURCE_DIR}/tests/e2e/playwright.config.ts --shard=${shard}/${QV_UI_SHARDS}
                       --output ${CMAKE_BINARY_DIR}/test-artifacts/ui/results-${shard}
               WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/e2e)
      set_tests_properties(e2e_ui_playwright_${shard} PROPERTIES ENVIRONMENT "${QV_UI_ENV}" TIMEOUT 1200 COST 1000)
    endforeach()
  endfunction()
endif()
