# baroskan-cli's register of standards, a verification with the record's facts and the Fund's
# export, as a script runs them; the files validated with xmllint.
baroskan_add_test(tst_cliarshin SOURCES tst_cliarshin.cpp LABELS e2e)
target_compile_definitions(tst_cliarshin PRIVATE BAROSKAN_CLI_EXE="$<TARGET_FILE:baroskan-cli>"
  BAROSKAN_ARSHIN_DATA="${PROJECT_SOURCE_DIR}/tests/export/data")
add_dependencies(tst_cliarshin baroskan-cli)
set_tests_properties(tst_cliarshin PROPERTIES TIMEOUT 300)
