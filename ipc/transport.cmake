# The pipe transport.
list(APPEND QS_IPC_SOURCES ${CMAKE_CURRENT_LIST_DIR}/pipe_transport.cpp)
