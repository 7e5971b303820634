# Suites of the component runtime and the local-time text, with two small
# modules that the runtime loads in them.
foreach(module probe_module no_factory_module)
  add_library(qs_test_${module} MODULE ${CMAKE_CURRENT_LIST_DIR}/modules/${module}.cpp)
  target_link_libraries(qs_test_${module} PRIVATE qs_platform qs_warnings)
  target_link_options(qs_test_${module} PRIVATE -Wl,--exclude-libs,ALL)
  set_target_properties(qs_test_${module} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/modules
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  add_dependencies(platform_tests qs_test_${module})
endforeach()
target_sources(platform_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/guid_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/com_text_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/com_runtime_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/component_module_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/time_text_test.cpp)
target_compile_definitions(platform_tests PRIVATE
  QS_PROBE_MODULE="$<TARGET_FILE:qs_test_probe_module>"
  QS_NO_FACTORY_MODULE="$<TARGET_FILE:qs_test_no_factory_module>")
