# The owners' check of the statements recorded by the programs that a runner other than a test program of ours
# starts (the browser stories, cmake/parts/ui.cmake), against the map every test program holds them to.
if(QV_BUILD_TESTS)
  add_executable(qv_sql_owners_check ${CMAKE_SOURCE_DIR}/tests/support/sql_owners_check.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/owners_map.cpp)
  target_link_libraries(qv_sql_owners_check PRIVATE qv_core)
  target_include_directories(qv_sql_owners_check PRIVATE ${CMAKE_SOURCE_DIR}/tests)
endif()
