# Certificate lookup and detached signing for the SignData and SignCert services.
list(APPEND QS_SERVICES_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/cert_signing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/background_hash.cpp)
