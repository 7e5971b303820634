# The component runtime: reference-counted objects, component texts, error
# information, creation from in-process factories and loadable modules; and
# the local-time text of a moment.
target_sources(qs_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/hresult.cpp
  ${CMAKE_CURRENT_LIST_DIR}/guid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/com_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/error_info.cpp
  ${CMAKE_CURRENT_LIST_DIR}/com_runtime.cpp
  ${CMAKE_CURRENT_LIST_DIR}/component_registry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/key_value.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xdg_dirs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/time_text.cpp)
target_link_libraries(qs_platform PUBLIC ${CMAKE_DL_LIBS})
