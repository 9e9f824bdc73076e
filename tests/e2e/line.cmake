baroskan_add_test(tst_simline SOURCES tst_simline.cpp LIBS baroskan_comm baroskan_process LABELS e2e)
target_compile_definitions(tst_simline PRIVATE BAROSKAN_SIM_EXE="$<TARGET_FILE:baroskan-sim>")
add_dependencies(tst_simline baroskan-sim)

baroskan_add_test(tst_cli SOURCES tst_cli.cpp LABELS e2e)
target_compile_definitions(tst_cli PRIVATE BAROSKAN_SIM_EXE="$<TARGET_FILE:baroskan-sim>"
  BAROSKAN_CLI_EXE="$<TARGET_FILE:baroskan-cli>")
add_dependencies(tst_cli baroskan-sim baroskan-cli)

baroskan_add_test(tst_climeasuring SOURCES tst_climeasuring.cpp LIBS baroskan_strings LABELS e2e)
target_compile_definitions(tst_climeasuring PRIVATE BAROSKAN_SIM_EXE="$<TARGET_FILE:baroskan-sim>"
  BAROSKAN_CLI_EXE="$<TARGET_FILE:baroskan-cli>")
add_dependencies(tst_climeasuring baroskan-sim baroskan-cli)
set_tests_properties(tst_climeasuring PROPERTIES TIMEOUT 400)
