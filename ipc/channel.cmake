# Channel, message handlers and service adaptors. The channel and the adaptors
# are templates; these are the parts with a single definition.
list(APPEND QS_IPC_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/msg_handler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/msg_adaptors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/svc_base.cpp)
