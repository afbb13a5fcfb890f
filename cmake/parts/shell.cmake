# The window shell (GTK 3 + WebKitGTK 4.1) and the loopback HTTP servers (cpp-httplib).
# The GTK part is kept out of qv_core and out of the executable: it is a module that only the
# desktop front loads, so the ipc and serve fronts and the tests start without the GUI libraries.
# cpp-httplib (with libssl) is kept out of them too: see libqv_serve.so below.

pkg_check_modules(QV_WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)
if(NOT TARGET PkgConfig::QV_HTTPLIB)
  pkg_check_modules(QV_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()

get_target_property(qv_core_sources qv_core SOURCES)
list(FILTER qv_core_sources EXCLUDE REGEX "/src/platform/window/[^/]*_gtk\\.cpp$")
set_property(TARGET qv_core PROPERTY SOURCES ${qv_core_sources})
target_link_libraries(qv_core PUBLIC ${CMAKE_DL_LIBS})

# libqv_serve.so: the serve front and the HTTP side of the sign-in's loopback listener, opened with dlopen when
# `serve` runs or a sign-in starts (startup/serve_library.hpp), so that no other start loads cpp-httplib and
# libssl. Unlike a module it calls the core, which it does not link: it resolves the core in the process that
# opens it, the program (which holds the core and exports it) or a test linking libqv_core.so; a second core
# is never loaded. A build of static libraries has no shared core: the files stay in qv_core there, and
# qv_serve only names them.
set(QV_SERVE_SOURCES ${CMAKE_SOURCE_DIR}/src/fronts/serve.cpp ${CMAKE_SOURCE_DIR}/src/fronts/loopback_server.cpp
  ${CMAKE_SOURCE_DIR}/src/fronts/serve_main.cpp ${CMAKE_SOURCE_DIR}/src/fronts/sign_in_http.cpp)
if(QV_SHARED_LIBS)
  get_target_property(qv_core_sources qv_core SOURCES)
  list(REMOVE_ITEM qv_core_sources ${QV_SERVE_SOURCES})
  set_property(TARGET qv_core PROPERTY SOURCES ${qv_core_sources})
  # Compiled against the core's headers and settings; linked without it.
  add_library(qv_serve_objects OBJECT ${QV_SERVE_SOURCES})
  set_target_properties(qv_serve_objects PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_link_libraries(qv_serve_objects PUBLIC qv_core PkgConfig::QV_HTTPLIB)
  if(QV_PCH)
    target_precompile_headers(qv_serve_objects PRIVATE ${QV_CORE_PCH} <httplib.h>)
  endif()
  add_library(qv_serve SHARED $<TARGET_OBJECTS:qv_serve_objects>)
  # Its own libraries (the core's are added with the program's, CMakeLists.txt); the core's symbols stay undefined.
  target_link_libraries(qv_serve PRIVATE PkgConfig::QV_HTTPLIB INTERFACE qv_core)
  target_link_options(qv_serve PRIVATE -Wl,--as-needed)
  install(TARGETS qv_serve LIBRARY DESTINATION lib/quentrovia-studio)
  cmake_language(DEFER CALL add_dependencies quentrovia-studio qv_serve)
else()
  target_link_libraries(qv_core PUBLIC PkgConfig::QV_HTTPLIB)
  target_compile_definitions(qv_core PRIVATE QV_SERVE_LINKED)
  add_library(qv_serve INTERFACE)
  target_link_libraries(qv_serve INTERFACE qv_core)
endif()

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

# The tests' loopback fakes and the benchmarks' clients use cpp-httplib themselves, all of them alike (their
# precompiled header is shared); the serve front's tests and the benchmarks call the library directly.
function(qv_serve_consumers)
  get_property(targets DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    if(target MATCHES "^bench_")
      target_link_libraries(${target} PRIVATE qv_serve PkgConfig::QV_HTTPLIB)
    elseif(target MATCHES "^test_")
      target_link_libraries(${target} PRIVATE PkgConfig::QV_HTTPLIB)
    endif()
  endforeach()
  if(TARGET test_fronts)
    target_link_libraries(test_fronts PRIVATE qv_serve)
  endif()
endfunction()
cmake_language(DEFER CALL qv_serve_consumers)

if(QV_BUILD_TESTS)
  find_program(QV_NODE node)
  find_program(QV_XVFB Xvfb)
  set(QV_E2E_ENV "QV_BINARY=$<TARGET_FILE:quentrovia-studio>" "QV_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
                 "QV_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp")
  cmake_language(DEFER CALL qv_shell_e2e_tests)
  function(qv_shell_e2e_tests)
    # The programs they start record their statements, held to the owners' map once they end.
    set(owners sh ${CMAKE_SOURCE_DIR}/tests/scripts/with_sql_owners.sh $<TARGET_FILE:qv_sql_owners_check>)
    add_test(NAME e2e_serve_playwright
             COMMAND ${owners} ${CMAKE_BINARY_DIR}/test-tmp/statements-e2e_serve_playwright
                     ${QV_NODE} --test ${CMAKE_SOURCE_DIR}/tests/e2e/serve.test.mjs)
    set_tests_properties(e2e_serve_playwright PROPERTIES ENVIRONMENT "${QV_E2E_ENV}" TIMEOUT 120)
    add_test(NAME e2e_window_screenshot
             COMMAND ${owners} ${CMAKE_BINARY_DIR}/test-tmp/statements-e2e_window_screenshot
                     bash ${CMAKE_SOURCE_DIR}/tests/e2e/window_screenshot.sh ${CMAKE_BINARY_DIR}/test-artifacts)
    set_tests_properties(e2e_window_screenshot PROPERTIES ENVIRONMENT "${QV_E2E_ENV}" TIMEOUT 120)
  endfunction()
endif()
