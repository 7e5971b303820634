# The SignData and SignCert services and their registry: in-process over a
# socket pair, and through the real broker with the sample component.
list(APPEND QS_SERVICES_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/arriving_content_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/signdata_svc_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/signcert_svc_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/service_manager_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/signing_broker_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/store_sources_broker_test.cpp)
list(APPEND QS_SERVICES_TEST_LIBS qs_test_component qs_test_support qs_cert_fixtures qs_token_fixtures)
list(APPEND QS_SERVICES_TEST_DEPENDS quillstroke-broker quillstroke-sample-component)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/signing_broker_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/store_sources_broker_test.cpp PROPERTIES
  COMPILE_DEFINITIONS QS_SAMPLE_COMPONENTS_DIR="${QS_BUILD_COMPONENTS_DIR}")
