# The client side of the protocol, for plug-in authors: starting the broker,
# connecting to it, SignData and SignCert, and the SignData reply's fields.
list(APPEND QS_IPC_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/broker_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/broker_process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sign_data_fields.cpp)
