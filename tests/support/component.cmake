# An in-process signing component that tests script and observe.
add_library(qs_test_component STATIC ${CMAKE_CURRENT_LIST_DIR}/test_component.cpp)
target_include_directories(qs_test_component PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(qs_test_component PUBLIC qs_services qs_platform PRIVATE qs_warnings)
