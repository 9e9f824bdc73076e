baroskan_add_test(tst_screenshots SOURCES tst_screenshots.cpp DemoTabs.h LIBS baroskan_ui Qt6::Widgets)
set_tests_properties(tst_screenshots PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
