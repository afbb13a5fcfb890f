# The window shell (GTK 3 + WebKitGTK 4.1) and the loopback HTTP front (cpp-httplib).
# The GTK part is kept out of qv_core and out of the executable: it is a module that only the
# desktop front loads, so the ipc and serve fronts and the tests start without the GUI libraries.

pkg_check_modules(QV_WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)
if(NOT TARGET PkgConfig::QV_HTTPLIB)
  pkg_check_modules(QV_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()
target_link_libraries(qv_core PUBLIC PkgConfig::QV_HTTPLIB)

get_target_property(qv_core_sources qv_core SOURCES)
list(FILTER qv_core_sources EXCLUDE REGEX "/src/platform/window/[^/]*_gtk\\.cpp$")
set_property(TARGET qv_core PROPERTY SOURCES ${qv_core_sources})
target_link_libraries(qv_core PUBLIC ${CMAKE_DL_LIBS})

# The window module, loaded with dlopen by the desktop front only; it links GTK and WebKitGTK and
# nothing of the core (the boundary is window_module.hpp).
file(GLOB QV_WINDOW_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/window/*_gtk.cpp)
add_library(qv_window_module MODULE ${QV_WINDOW_SOURCES})
set_target_properties(qv_window_module PROPERTIES PREFIX "" OUTPUT_NAME quentrovia-studio-window
                      CXX_VISIBILITY_PRESET hidden LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_include_directories(qv_window_module PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(qv_window_module PRIVATE PkgConfig::QV_WEBKIT nlohmann_json::nlohmann_json)
install(TARGETS qv_window_module LIBRARY DESTINATION lib/quentrovia-studio)
# The executable is declared after the fragments.
cmake_language(DEFER CALL add_dependencies quentrovia-studio qv_window_module)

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
