# The service registry.
list(APPEND QS_SERVICES_SOURCES ${CMAKE_CURRENT_LIST_DIR}/service_manager.cpp)
