# Tests of the stand-ins for processes, the command line and local pipes.
target_sources(platform_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/command_line_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process_wait_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pipe_dir_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/local_pipe_test.cpp)
target_link_libraries(platform_tests PRIVATE qs_test_support)
