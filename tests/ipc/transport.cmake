# Tests of the pipe transport.
list(APPEND QS_IPC_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/pipe_transport_test.cpp)
