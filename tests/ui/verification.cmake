# The verification tab on the real window, against the simulator's "verify" scenario.
baroskan_add_test(tst_verificationtab SOURCES tst_verificationtab.cpp VerifyFixture.h CorrectionAnswers.h
  LIBS baroskan_ui baroskan_sim_core Qt6::Widgets)
set_tests_properties(tst_verificationtab PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
# The verification's details, its history and its protocol on the real window.
baroskan_add_test(tst_verificationhistory SOURCES tst_verificationhistory.cpp VerifyFixture.h
  LIBS baroskan_ui baroskan_history baroskan_sim_core Qt6::Widgets Qt6::Charts)
set_tests_properties(tst_verificationhistory PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
# With baroskan-cli as the other program on the history, and the faults of a full disk.
target_compile_definitions(tst_verificationhistory PRIVATE
  BAROSKAN_CLI_EXE="$<TARGET_FILE:baroskan-cli>")
add_dependencies(tst_verificationhistory baroskan-cli)
baroskan_test_with_faults(tst_verificationhistory)
target_link_libraries(tst_verificationhistory PRIVATE Qt6::Sql)
# The same verification through the tab and through baroskan-cli: the same stored record.
baroskan_add_test(tst_verifyfrontends SOURCES tst_verifyfrontends.cpp VerifyFixture.h
  LIBS baroskan_ui baroskan_history baroskan_sim_core baroskan_sim_scenario Qt6::Widgets LABELS e2e)
target_compile_definitions(tst_verifyfrontends PRIVATE
  BAROSKAN_CLI_EXE="$<TARGET_FILE:baroskan-cli>")
add_dependencies(tst_verifyfrontends baroskan-cli)
set_tests_properties(tst_verifyfrontends PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
  TIMEOUT 300)
# The Fund's export from the history view writes files the format's schema must take.
target_compile_definitions(tst_verificationhistory PRIVATE
  BAROSKAN_ARSHIN_DATA="${PROJECT_SOURCE_DIR}/tests/export/data")
# The window in demo mode with its built-in pressure controller: unattended runs, the vent,
# the controller's faults. Real time only for the simulated controller's (fast) settling.
baroskan_add_test(tst_verifycontroller SOURCES tst_verifycontroller.cpp VerifyFixture.h
  CorrectionAnswers.h
  LIBS baroskan_ui baroskan_sim_core baroskan_sim_labserver Qt6::Widgets LABELS e2e)
set_tests_properties(tst_verifycontroller PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
  TIMEOUT 180)
