# The unlock code of the user correction: its command and a correction through the CLI.
baroskan_add_test(tst_cliunlock SOURCES tst_cliunlock.cpp LIBS baroskan_settings baroskan_sim_core
  LABELS e2e)
target_compile_definitions(tst_cliunlock PRIVATE BAROSKAN_SIM_EXE="$<TARGET_FILE:baroskan-sim>"
  BAROSKAN_CLI_EXE="$<TARGET_FILE:baroskan-cli>")
add_dependencies(tst_cliunlock baroskan-sim baroskan-cli)
