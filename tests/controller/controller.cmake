# The families' command sets, their replies and the safety band, without a line.
baroskan_add_test(tst_controllerprofile SOURCES tst_controllerprofile.cpp
  LIBS baroskan_controller_profiles)
# How a controller is reached, checked before anything opens.
baroskan_add_test(tst_controllersettings SOURCES tst_controllersettings.cpp LIBS baroskan_controller)
# The driver against baroskan-sim's controller over a pseudo-terminal and the loopback: real
# lines, real time (a fast simulated response keeps the waits short).
if(UNIX)
  baroskan_add_test(tst_pressurecontroller SOURCES tst_pressurecontroller.cpp
    LIBS baroskan_controller Qt6::Network LABELS e2e)
  target_compile_definitions(tst_pressurecontroller PRIVATE
    BAROSKAN_SIM_EXE="$<TARGET_FILE:baroskan-sim>")
  add_dependencies(tst_pressurecontroller baroskan-sim)
  set_tests_properties(tst_pressurecontroller PROPERTIES TIMEOUT 600)
endif()
