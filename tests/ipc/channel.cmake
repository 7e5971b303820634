# The channel, the message handlers and the service adaptors.
list(APPEND QS_IPC_TEST_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/channel_test.cpp)
list(APPEND QS_IPC_TEST_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/msg_adaptors_test.cpp)
