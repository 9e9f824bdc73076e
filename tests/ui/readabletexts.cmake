# Every text of the tabs is whole at the window's default and smallest sizes.
baroskan_add_test(tst_readabletexts SOURCES tst_readabletexts.cpp DemoTabs.h LIBS baroskan_ui baroskan_sim_core Qt6::Widgets)
set_tests_properties(tst_readabletexts PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
