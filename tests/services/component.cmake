# Suites of the signing component client and of the sample component, which
# they load through its registration in the build tree.
list(APPEND QS_SERVICES_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/sign_component_client_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sample_component_test.cpp)
list(APPEND QS_SERVICES_TEST_LIBS qs_test_component OpenSSL::Crypto)
list(APPEND QS_SERVICES_TEST_DEPENDS quillstroke-sample-component)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/sample_component_test.cpp PROPERTIES
  COMPILE_DEFINITIONS QS_SAMPLE_COMPONENTS_DIR="${QS_BUILD_COMPONENTS_DIR}")
