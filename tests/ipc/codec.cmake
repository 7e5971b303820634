# Values and the wire codec.
list(APPEND QS_IPC_TEST_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/value_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/encoder_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/decoder_test.cpp
)
