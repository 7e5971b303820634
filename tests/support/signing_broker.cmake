# qs_signing_broker: the real broker ready to sign with a certificate of a
# temporary store, and what /proc tells about it.
add_library(qs_signing_broker STATIC
  ${CMAKE_CURRENT_LIST_DIR}/signing_broker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/proc_status.cpp)
target_include_directories(qs_signing_broker PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(qs_signing_broker PUBLIC qs_test_support qs_cert_fixtures qs_ipc PRIVATE qs_warnings)
target_compile_definitions(qs_signing_broker PRIVATE
  QS_SAMPLE_COMPONENTS_DIR="${QS_BUILD_COMPONENTS_DIR}")
add_dependencies(qs_signing_broker quillstroke-broker quillstroke-sample-component)
