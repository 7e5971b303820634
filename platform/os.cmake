# Stand-ins for processes, threads, the command line and local pipes, and the
# running of helper programs.
target_sources(qs_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/command_line.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process_wait.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pipe_dir.cpp
  ${CMAKE_CURRENT_LIST_DIR}/owned_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/local_pipe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/local_pipe_server.cpp
  ${CMAKE_CURRENT_LIST_DIR}/helper_programs.cpp)
