# The window shell (GTK 3 + WebKitGTK 4.1) and the loopback HTTP front (cpp-httplib).
# The GTK part is kept out of qv_core so that test programs do not load the GUI libraries;
# only the executable links it.

pkg_check_modules(QV_WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)
if(NOT TARGET PkgConfig::QV_HTTPLIB)
  pkg_check_modules(QV_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()
target_link_libraries(qv_core PUBLIC PkgConfig::QV_HTTPLIB)

get_target_property(qv_core_sources qv_core SOURCES)
list(FILTER qv_core_sources EXCLUDE REGEX "/src/platform/shell/[^/]*_gtk\\.cpp$")
set_property(TARGET qv_core PROPERTY SOURCES ${qv_core_sources})

file(GLOB QV_WINDOW_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/shell/*_gtk.cpp)
add_library(qv_window STATIC ${QV_WINDOW_SOURCES})
target_link_libraries(qv_window PUBLIC qv_core PkgConfig::QV_WEBKIT)
# The executable is declared after the fragments.
cmake_language(DEFER CALL target_link_libraries quentrovia-studio PRIVATE qv_window)

if(QV_BUILD_TESTS)
  find_program(QV_NODE node)
  find_program(QV_XVFB Xvfb)
  set(QV_E2E_ENV "QV_BINARY=$<TARGET_FILE:quentrovia-studio>" "QV_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
                 "QV_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp")
  cmake_language(DEFER CALL qv_shell_e2e_tests)
  function(qv_shell_e2e_tests)
    add_test(NAME e2e_serve_playwright
             COMMAND ${QV_NODE} --test ${CMAKE_SOURCE_DIR}/tests/e2e/serve.test.mjs)
    set_tests_properties(e2e_serve_playwright PROPERTIES ENVIRONMENT "${QV_E2E_ENV}" TIMEOUT 120)
    add_test(NAME e2e_window_screenshot
             COMMAND bash ${CMAKE_SOURCE_DIR}/tests/e2e/window_screenshot.sh ${CMAKE_BINARY_DIR}/test-artifacts)
    set_tests_properties(e2e_window_screenshot PROPERTIES ENVIRONMENT "${QV_E2E_ENV}" TIMEOUT 120)
  endfunction()
endif()
