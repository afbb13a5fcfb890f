# Outside services of the map features: KMZ archives (libzip); the HTTP client's libcurl is in the module
# libqv_http.so, opened on the first request (platform/http_client.cpp), and the desktop opener in the desktop
# module (desktop.cmake). The loopback fakes of the tests use cpp-httplib with OpenSSL.

pkg_check_modules(QV_CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(QV_LIBZIP REQUIRED IMPORTED_TARGET libzip)
target_link_libraries(qv_core PUBLIC PkgConfig::QV_LIBZIP)
qv_lazy_library(qv_core QV_SONAME_ZIP zip PkgConfig::QV_LIBZIP)
qv_module(qv_http_module qv_http ${CMAKE_SOURCE_DIR}/src/platform/http/http_module.cpp PkgConfig::QV_CURL)

if(QV_BUILD_TESTS)
  if(NOT TARGET PkgConfig::QV_HTTPLIB)
    pkg_check_modules(QV_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  endif()
  pkg_check_modules(QV_LIBSSL REQUIRED IMPORTED_TARGET libssl libcrypto)
  function(qv_maps_test_links)
    if(TARGET test_maps)
      target_link_libraries(test_maps PRIVATE PkgConfig::QV_HTTPLIB PkgConfig::QV_LIBSSL)
      target_include_directories(test_maps PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    endif()
  endfunction()
  cmake_language(DEFER CALL qv_maps_test_links)
endif()
