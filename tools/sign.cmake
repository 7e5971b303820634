# Signing inside a PDF, as a viewer's signing plug-in does: qpdf reads the
# document, the incremental update is written here. Tests use it directly.
find_package(qpdf REQUIRED)
add_library(qs_sign_pdf STATIC
  ${CMAKE_CURRENT_LIST_DIR}/sign/pdf/pdf_source.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sign/pdf/pdf_xref.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sign/pdf/pdf_field_links.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sign/pdf/pdf_update.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sign/pdf/pdf_syntax.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sign/pdf/pdf_appearance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sign/pdf/pdf_date.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sign/pdf/signature_slot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sign/pdf/sign_data_to_pdf.cpp)
target_link_libraries(qs_sign_pdf PUBLIC qpdf::libqpdf qs_ipc PRIVATE qs_warnings)
target_include_directories(qs_sign_pdf PUBLIC ${PROJECT_SOURCE_DIR})
# qpdf's own smart pointers are not used: its API with std::shared_ptr only.
target_compile_definitions(qs_sign_pdf PUBLIC POINTERHOLDER_TRANSITION=4)

# quillstroke-sign: the reference peer. It signs a file through the broker,
# using the client of the ipc library as a plug-in would.
add_executable(quillstroke-sign
  ${CMAKE_CURRENT_LIST_DIR}/sign/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sign/options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sign/files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sign/sizes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sign/report.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sign/diagnosis.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sign/locate_broker.cpp)
target_link_libraries(quillstroke-sign PRIVATE qs_sign_pdf qs_ipc qs_services qs_platform qs_warnings)
target_compile_definitions(quillstroke-sign PRIVATE QS_VERSION="${PROJECT_VERSION}")
