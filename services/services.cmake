# The SignData and SignCert services and their registry.
list(APPEND QS_SERVICES_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/arriving_content.cpp
  ${CMAKE_CURRENT_LIST_DIR}/service_manager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/signcert_svc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/signdata_svc.cpp)
