baroskan_add_test(tst_simulator SOURCES tst_simulator.cpp LIBS baroskan_sim_core)
baroskan_add_test(tst_simmodule SOURCES tst_simmodule.cpp LIBS baroskan_sim_core)
baroskan_add_test(tst_simscenario SOURCES tst_simscenario.cpp LIBS baroskan_sim_scenario)
# The example scenario file is read from the source tree.
target_compile_definitions(tst_simscenario PRIVATE BAROSKAN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
baroskan_add_test(tst_simcommands SOURCES tst_simcommands.cpp
  LIBS baroskan_sim_core baroskan_framing baroskan_commands baroskan_moduledata)
# The pressure source; the built-in module to verify is corrected with the wizard's own formula.
baroskan_add_test(tst_simsource SOURCES tst_simsource.cpp LIBS baroskan_sim_core baroskan_correctionmath)
# The in-process line "SIM" applying a pressure from any thread.
baroskan_add_test(tst_simlinesource SOURCES tst_simlinesource.cpp LIBS baroskan_comm baroskan_sim_core)
baroskan_add_test(tst_simcontrol SOURCES tst_simcontrol.cpp LIBS baroskan_sim_core)
# baroskan-sim's control lines on its standard input, over a pseudo-terminal.
if(UNIX)
  baroskan_add_test(tst_simstdin SOURCES tst_simstdin.cpp LIBS baroskan_sim_core LABELS e2e)
  target_compile_definitions(tst_simstdin PRIVATE BAROSKAN_SIM_EXE="$<TARGET_FILE:baroskan-sim>")
  add_dependencies(tst_simstdin baroskan-sim)
endif()
# The laboratory's pressure controller as the simulator models it, on a clock moved by hand.
baroskan_add_test(tst_simlabcontroller SOURCES tst_simlabcontroller.cpp LIBS baroskan_sim_core)
# baroskan-sim serving the laboratory's controller on its pseudo-terminal and a loopback port.
if(UNIX)
  baroskan_add_test(tst_simlabserve SOURCES tst_simlabserve.cpp LIBS baroskan_sim_core Qt6::Network
    LABELS e2e)
  target_compile_definitions(tst_simlabserve PRIVATE BAROSKAN_SIM_EXE="$<TARGET_FILE:baroskan-sim>")
  add_dependencies(tst_simlabserve baroskan-sim)
endif()
# The same controller served inside the program, its pressure reaching the line "SIM".
baroskan_add_test(tst_simlabserver SOURCES tst_simlabserver.cpp
  LIBS baroskan_sim_labserver baroskan_comm Qt6::Network)
