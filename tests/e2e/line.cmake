baroskan_add_test(tst_simline SOURCES tst_simline.cpp LIBS baroskan_comm baroskan_process LABELS e2e)
target_compile_definitions(tst_simline PRIVATE BAROSKAN_SIM_EXE="$<TARGET_FILE:baroskan-sim>")
add_dependencies(tst_simline baroskan-sim)
