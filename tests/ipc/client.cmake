# The client for plug-in authors: reading the SignData reply's fields.
list(APPEND QS_IPC_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/sign_data_fields_test.cpp)
