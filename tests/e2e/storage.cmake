# baroskan-cli on storage that fails (full, failing, read-only, held, mistyped, foreign), every
# output file on every kind of target, and the small faults of the command line's own.
baroskan_add_test(tst_clistorage SOURCES tst_clistorage.cpp LIBS baroskan_history LABELS e2e)
target_compile_definitions(tst_clistorage PRIVATE BAROSKAN_CLI_EXE="$<TARGET_FILE:baroskan-cli>")
add_dependencies(tst_clistorage baroskan-cli)
baroskan_test_with_faults(tst_clistorage)
set_tests_properties(tst_clistorage PROPERTIES TIMEOUT 900)
