# baroskan-cli verify over a pseudo-terminal, the test playing the pressure controller.
baroskan_add_test(tst_cliverify SOURCES tst_cliverify.cpp LABELS e2e)
target_compile_definitions(tst_cliverify PRIVATE BAROSKAN_SIM_EXE="$<TARGET_FILE:baroskan-sim>"
  BAROSKAN_CLI_EXE="$<TARGET_FILE:baroskan-cli>")
add_dependencies(tst_cliverify baroskan-sim baroskan-cli)
set_tests_properties(tst_cliverify PROPERTIES TIMEOUT 300)
# baroskan-cli verify unattended: the simulated laboratory controller sets every point.
if(UNIX)
  baroskan_add_test(tst_cliverifycontroller SOURCES tst_cliverifycontroller.cpp
    LIBS baroskan_settings baroskan_sim_core LABELS e2e)
  target_compile_definitions(tst_cliverifycontroller PRIVATE
    BAROSKAN_SIM_EXE="$<TARGET_FILE:baroskan-sim>" BAROSKAN_CLI_EXE="$<TARGET_FILE:baroskan-cli>")
  add_dependencies(tst_cliverifycontroller baroskan-sim baroskan-cli)
  set_tests_properties(tst_cliverifycontroller PROPERTIES TIMEOUT 600)
endif()
