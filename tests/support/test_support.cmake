# qs_test_support: child processes, a fake parent, and starting and reaching
# the real broker. qs_pipe_client: a tiny client that
# tests run as another user.
add_executable(qs_pipe_client ${CMAKE_CURRENT_LIST_DIR}/pipe_client_main.cpp)
target_link_libraries(qs_pipe_client PRIVATE qs_platform qs_warnings)

add_library(qs_test_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/child_process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/broker_launch.cpp)
target_include_directories(qs_test_support PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(qs_test_support PUBLIC qs_platform PRIVATE qs_warnings)
target_compile_definitions(qs_test_support PRIVATE
  QS_BROKER_PATH="$<TARGET_FILE:quillstroke-broker>"
  QS_PIPE_CLIENT_PATH="$<TARGET_FILE:qs_pipe_client>")
# Suites that start the programs need them built first.
add_dependencies(qs_test_support quillstroke-broker qs_pipe_client)

# Every test program starts with the NSS and PKCS #11 sources of the store
# turned off (store_isolation.cpp is compiled into each program that links
# the test support).
add_library(qs_store_isolation INTERFACE)
target_sources(qs_store_isolation INTERFACE ${CMAKE_CURRENT_LIST_DIR}/store_isolation.cpp)
target_link_libraries(qs_test_support PUBLIC qs_store_isolation)
