# Certificate lookup and detached signing of the SignData and SignCert services.
list(APPEND QS_SERVICES_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/cert_signing_test.cpp)
