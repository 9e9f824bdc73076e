# baroskan-cli measure and verify on a line that is pulled out and plugged in again.
baroskan_add_test(tst_clireconnect SOURCES tst_clireconnect.cpp LABELS e2e)
target_compile_definitions(tst_clireconnect PRIVATE BAROSKAN_SIM_EXE="$<TARGET_FILE:baroskan-sim>"
  BAROSKAN_CLI_EXE="$<TARGET_FILE:baroskan-cli>")
add_dependencies(tst_clireconnect baroskan-sim baroskan-cli)
set_tests_properties(tst_clireconnect PROPERTIES TIMEOUT 300)
