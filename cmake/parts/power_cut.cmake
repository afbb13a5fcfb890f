# The power-cut tests: the forgetful page cache they preload under the program (tests/support/volatile_cache.c),
# and the encrypted profile database's open and commits as a program of their own to run under it. Both are
# found beside the program.
if(QV_BUILD_TESTS)
  add_library(qv_volatile_cache MODULE ${CMAKE_SOURCE_DIR}/tests/support/volatile_cache.c)
  set_target_properties(qv_volatile_cache PROPERTIES PREFIX "lib" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  target_compile_options(qv_volatile_cache PRIVATE -U_FORTIFY_SOURCE -Wno-format-truncation)
  target_link_libraries(qv_volatile_cache PRIVATE ${CMAKE_DL_LIBS})
  add_executable(qv_keyed_commit_worker ${CMAKE_SOURCE_DIR}/tests/support/keyed_commit_worker.cpp)
  target_link_libraries(qv_keyed_commit_worker PRIVATE qv_core)
  target_include_directories(qv_keyed_commit_worker PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  cmake_language(DEFER CALL add_dependencies test_platform_power_cut qv_volatile_cache qv_keyed_commit_worker)
endif()
