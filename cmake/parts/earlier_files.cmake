# The maker of the fixtures of files earlier builds wrote (tests/fixtures/earlier_builds): this tree's loopback
# fakes driving another build of the program (scripts/earlier-build-fixtures.sh).
if(QV_BUILD_TESTS)
  add_executable(qv_earlier_files_maker ${CMAKE_SOURCE_DIR}/tests/support/earlier_files_maker.cpp)
  target_link_libraries(qv_earlier_files_maker PRIVATE qv_core PkgConfig::QV_HTTPLIB)
  target_include_directories(qv_earlier_files_maker PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(qv_earlier_files_maker PRIVATE "QV_FIXTURES_DIR=\"${CMAKE_SOURCE_DIR}/tests/fixtures\"")
endif()
