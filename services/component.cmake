# The client of the signing component and its settings.
list(APPEND QS_SERVICES_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/component_error.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sign_component_ptr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/narrow_text.cpp)
