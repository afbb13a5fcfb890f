# The web UI, built with npm from web/ and compressed into the embedded asset table.
# The npm build runs only when a source of the UI changes; the table is regenerated only when the
# build output changes, so an unchanged UI costs nothing in `make test`.

pkg_check_modules(QV_BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
find_program(QV_NPM npm REQUIRED)

set(QV_WEB_DIR ${CMAKE_SOURCE_DIR}/web)
set(QV_WEB_DIST ${CMAKE_BINARY_DIR}/web-dist)
set(QV_WEB_STAMP ${CMAKE_BINARY_DIR}/web-dist.stamp)
file(GLOB_RECURSE QV_WEB_SOURCES CONFIGURE_DEPENDS ${QV_WEB_DIR}/src/* ${QV_WEB_DIR}/public/*)
set(QV_WEB_INPUTS ${QV_WEB_SOURCES})
foreach(f index.html package.json package-lock.json vite.config.ts tsconfig.json)
  if(EXISTS ${QV_WEB_DIR}/${f})
    list(APPEND QV_WEB_INPUTS ${QV_WEB_DIR}/${f})
  endif()
endforeach()

add_custom_command(
  OUTPUT ${QV_WEB_STAMP}
  # Installed again whenever the lockfile changed since the last install (npm writes its own copy of it).
  COMMAND sh -c "test node_modules/.package-lock.json -nt package-lock.json || ${QV_NPM} ci --no-audit --no-fund --loglevel=error"
  COMMAND ${QV_NPM} run --silent build -- --outDir ${QV_WEB_DIST} --emptyOutDir --logLevel warn
  COMMAND ${CMAKE_COMMAND} -E touch ${QV_WEB_STAMP}
  WORKING_DIRECTORY ${QV_WEB_DIR}
  DEPENDS ${QV_WEB_INPUTS}
  COMMENT "Building the web UI"
  VERBATIM)

# The packer runs on the build machine: brotli streams, perfect-hash tables, script hashes.
add_executable(qv_asset_pack ${CMAKE_SOURCE_DIR}/cmake/tools/asset_pack_main.cpp ${CMAKE_SOURCE_DIR}/src/startup/asset_pack.cpp)
target_include_directories(qv_asset_pack PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(qv_asset_pack PRIVATE PkgConfig::QV_BROTLI PkgConfig::SODIUM Threads::Threads)

set(QV_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/assets_table.cpp)
set(QV_ASSETS_BIN ${CMAKE_BINARY_DIR}/generated/assets.bin)
add_custom_command(
  OUTPUT ${QV_ASSETS_CPP} ${QV_ASSETS_BIN}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND qv_asset_pack ${QV_WEB_DIST} ${QV_ASSETS_CPP} ${QV_ASSETS_BIN}
  DEPENDS qv_asset_pack ${QV_WEB_STAMP}
  COMMENT "Packing the web UI into the asset table"
  VERBATIM)
set_source_files_properties(${QV_ASSETS_CPP} PROPERTIES GENERATED TRUE OBJECT_DEPENDS ${QV_ASSETS_BIN})
# The table is compiled apart and handed to the core's link only: as a source of the core, its custom commands
# (the npm build, the packing) held back every unit of the core until the UI was built and packed.
add_library(qv_assets_table OBJECT ${QV_ASSETS_CPP})
set_target_properties(qv_assets_table PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(qv_assets_table PRIVATE ${CMAKE_SOURCE_DIR}/src)
if(QV_SHARED_LIBS)
  target_link_options(qv_core PRIVATE $<TARGET_OBJECTS:qv_assets_table>)
  set_property(TARGET qv_core APPEND PROPERTY LINK_DEPENDS $<TARGET_OBJECTS:qv_assets_table>)
else()
  # An archive takes no link options: the object goes in as a source.
  target_sources(qv_core PRIVATE $<TARGET_OBJECTS:qv_assets_table>)
endif()
target_link_libraries(qv_core PUBLIC PkgConfig::QV_BROTLI)
qv_lazy_library(qv_core QV_SONAME_BROTLIDEC brotlidec PkgConfig::QV_BROTLI)
# The packer's own code (the compression, the tables' layout) runs at build time, not in the program: it is the
# packer's and the asset tests' (whose program compiles it too), so that the program needs no Brotli encoder.
get_target_property(qv_core_sources qv_core SOURCES)
list(REMOVE_ITEM qv_core_sources ${CMAKE_SOURCE_DIR}/src/startup/asset_pack.cpp)
set_property(TARGET qv_core PROPERTY SOURCES ${qv_core_sources})
function(qv_asset_pack_tests)
  if(TARGET test_startup)
    target_sources(test_startup PRIVATE ${CMAKE_SOURCE_DIR}/src/startup/asset_pack.cpp)
    set_source_files_properties(${CMAKE_SOURCE_DIR}/src/startup/asset_pack.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()
cmake_language(DEFER CALL qv_asset_pack_tests)
