# Typed values and the wire codec.
list(APPEND QS_IPC_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/value.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/encoder.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/decoded_msg.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/decoder.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/encode_value.cpp
)
