# Certificate store, detached signatures, user notices, helper programs and
# the store tool.
target_sources(platform_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/directory_store_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/detached_signature_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/notice_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/helper_programs_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/store_tool_test.cpp)
target_link_libraries(platform_tests PRIVATE qs_cert_fixtures qs_token_fixtures)
target_compile_definitions(platform_tests PRIVATE QS_STORE_TOOL="$<TARGET_FILE:quillstroke-store>")
add_dependencies(platform_tests quillstroke-store)
