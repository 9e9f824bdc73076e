baroskan_add_test(tst_simulator SOURCES tst_simulator.cpp LIBS baroskan_sim_core)
baroskan_add_test(tst_simmodule SOURCES tst_simmodule.cpp LIBS baroskan_sim_core)
baroskan_add_test(tst_simscenario SOURCES tst_simscenario.cpp LIBS baroskan_sim_scenario)
# The example scenario file is read from the source tree.
target_compile_definitions(tst_simscenario PRIVATE BAROSKAN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
baroskan_add_test(tst_simcommands SOURCES tst_simcommands.cpp
  LIBS baroskan_sim_core baroskan_framing baroskan_commands baroskan_moduledata)
# The pressure source; the built-in module to verify is corrected with the wizard's own formula.
baroskan_add_test(tst_simsource SOURCES tst_simsource.cpp LIBS baroskan_sim_core baroskan_correctionmath)
