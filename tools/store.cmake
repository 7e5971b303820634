# quillstroke-store: the store-management program, and the library behind it
# that tests use to make certificates.
add_library(qs_store_admin STATIC
  ${CMAKE_CURRENT_LIST_DIR}/store/cert_maker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/store/entry_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/store/password.cpp
  ${CMAKE_CURRENT_LIST_DIR}/store/commands.cpp)
target_link_libraries(qs_store_admin PUBLIC qs_platform OpenSSL::Crypto PRIVATE qs_warnings)

add_executable(quillstroke-store ${CMAKE_CURRENT_LIST_DIR}/store/main.cpp)
target_link_libraries(quillstroke-store PRIVATE qs_store_admin qs_warnings)
