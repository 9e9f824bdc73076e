# The operator's choices written to the settings when they are made.
baroskan_add_test(tst_settingssaved SOURCES tst_settingssaved.cpp RunFixture.h
  LIBS baroskan_ui baroskan_sim_core Qt6::Widgets)
set_tests_properties(tst_settingssaved PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
