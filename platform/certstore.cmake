# Certificate store, detached signing, user notices and the helper programs
# (desktop dialogs) that notices and the sample component run.
target_sources(qs_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/cert_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cert_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cert_sha1.cpp
  ${CMAKE_CURRENT_LIST_DIR}/directory_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/content_hash.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pkcs7_signer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/notice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/helper_programs.cpp)
target_link_libraries(qs_platform PUBLIC OpenSSL::Crypto)
include(${PROJECT_SOURCE_DIR}/certstore/sources.cmake)
include(${PROJECT_SOURCE_DIR}/desktop/sources.cmake)
