# The module last connected, end to end over a pseudo-terminal served by baroskan-sim.
if(UNIX)
  baroskan_add_test(tst_lastmodule SOURCES tst_lastmodule.cpp LIBS baroskan_ui Qt6::Widgets
    LABELS e2e)
  target_compile_definitions(tst_lastmodule PRIVATE BAROSKAN_SIM_EXE="$<TARGET_FILE:baroskan-sim>")
  add_dependencies(tst_lastmodule baroskan-sim)
  set_tests_properties(tst_lastmodule PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    TIMEOUT 120)
endif()
