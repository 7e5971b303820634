# qs_cert_fixtures: real certificates in temporary stores, and facts read
# back from signatures, for the suites that sign.
add_library(qs_cert_fixtures STATIC ${CMAKE_CURRENT_LIST_DIR}/cert_fixtures.cpp)
target_include_directories(qs_cert_fixtures PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(qs_cert_fixtures PUBLIC qs_store_admin qs_platform OpenSSL::Crypto PRIVATE qs_warnings)
target_link_libraries(qs_cert_fixtures PUBLIC qs_store_isolation)

# qs_token_fixtures: SoftHSM2 tokens and NSS databases of a test's own.
add_library(qs_token_fixtures STATIC ${CMAKE_CURRENT_LIST_DIR}/token_fixtures.cpp)
target_include_directories(qs_token_fixtures PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(qs_token_fixtures PUBLIC qs_cert_fixtures PRIVATE qs_warnings)
