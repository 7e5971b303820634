# quillstroke-sign: the reference peer. It signs a file through the broker,
# using the client of the ipc library as a plug-in would.
add_executable(quillstroke-sign
  ${CMAKE_CURRENT_LIST_DIR}/sign/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sign/options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sign/files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sign/sizes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sign/report.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sign/diagnosis.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sign/locate_broker.cpp)
target_link_libraries(quillstroke-sign PRIVATE qs_ipc qs_services qs_platform qs_warnings)
target_compile_definitions(quillstroke-sign PRIVATE QS_VERSION="${PROJECT_VERSION}")
