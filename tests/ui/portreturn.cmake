# A line pulled out and plugged in again during the window's runs, over pseudo-terminals served
# by baroskan-sim behind a link of the test's.
if(UNIX)
  baroskan_add_test(tst_portreturn SOURCES tst_portreturn.cpp LIBS baroskan_ui Qt6::Widgets
    LABELS e2e)
  target_compile_definitions(tst_portreturn PRIVATE BAROSKAN_SIM_EXE="$<TARGET_FILE:baroskan-sim>")
  add_dependencies(tst_portreturn baroskan-sim)
  set_tests_properties(tst_portreturn PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    TIMEOUT 180)
endif()
