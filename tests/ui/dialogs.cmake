baroskan_add_test(tst_enteringvalue SOURCES tst_enteringvalue.cpp LIBS baroskan_ui Qt6::Widgets)
baroskan_add_test(tst_application SOURCES tst_application.cpp LIBS baroskan_ui Qt6::Widgets)
set_tests_properties(tst_enteringvalue tst_application PROPERTIES
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
baroskan_add_test(tst_verificationdetails SOURCES tst_verificationdetails.cpp LIBS baroskan_ui Qt6::Widgets)
set_tests_properties(tst_verificationdetails PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
