# The ipc front with a stand-in for the account service's session, for the tests that kill a program while it
# synchronises with the loopback platform (the program itself has no such stand-in).
if(QV_BUILD_TESTS)
  add_executable(qv_sync_ipc_worker ${CMAKE_SOURCE_DIR}/tests/support/sync_ipc_worker.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/features.cpp)
  target_link_libraries(qv_sync_ipc_worker PRIVATE qv_core)
  target_include_directories(qv_sync_ipc_worker PRIVATE ${CMAKE_SOURCE_DIR}/tests)
endif()
