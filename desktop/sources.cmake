# Desktop dialogs beyond notices: the PIN dialog.
target_sources(qs_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/pin_dialog.cpp)
