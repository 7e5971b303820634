# The sources of the certificate store beyond the directory store: the NSS
# database (libnss3) and PKCS #11 tokens (p11-kit), the store over all of
# them, and what signing with a key outside OpenSSL needs (PINs, signature
# forms).
target_sources(qs_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/cert_summary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/external_key_certificate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/my_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/nss_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pin_entry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pin_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pkcs11_modules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pkcs11_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pkcs11_token.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pkcs11_uri.cpp
  ${CMAKE_CURRENT_LIST_DIR}/secret_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/signature_forms.cpp
  ${CMAKE_CURRENT_LIST_DIR}/store_settings.cpp)
target_link_libraries(qs_platform PRIVATE PkgConfig::QS_NSS PkgConfig::QS_P11KIT)
