# Stand-ins for processes, threads, the command line and local pipes; part of
# the base that the ipc library carries.
target_sources(qs_platform_base PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/command_line.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process_wait.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pipe_dir.cpp
  ${CMAKE_CURRENT_LIST_DIR}/owned_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/local_pipe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/local_pipe_server.cpp)
# Only the broker's own programs tune their allocator.
target_sources(qs_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/memory_reuse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/atomic_file.cpp)
