# The verification tab on the real window, against the simulator's "verify" scenario.
baroskan_add_test(tst_verificationtab SOURCES tst_verificationtab.cpp VerifyFixture.h
  LIBS baroskan_ui baroskan_sim_core Qt6::Widgets)
set_tests_properties(tst_verificationtab PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
# The verification's details, its history and its protocol on the real window.
baroskan_add_test(tst_verificationhistory SOURCES tst_verificationhistory.cpp VerifyFixture.h
  LIBS baroskan_ui baroskan_history baroskan_sim_core Qt6::Widgets Qt6::Charts)
set_tests_properties(tst_verificationhistory PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
# The Fund's export from the history view writes files the format's schema must take.
target_compile_definitions(tst_verificationhistory PRIVATE
  BAROSKAN_ARSHIN_DATA="${PROJECT_SOURCE_DIR}/tests/export/data")
