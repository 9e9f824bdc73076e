# The chart, the CSV export and the correction computations of the measurement tab.
baroskan_add_test(tst_pressurechart SOURCES tst_pressurechart.cpp LIBS baroskan_widgets baroskan_process)
baroskan_add_test(tst_measureddatafile SOURCES tst_measureddatafile.cpp LIBS baroskan_measuredfile)
baroskan_add_test(tst_correctionmath SOURCES tst_correctionmath.cpp LIBS baroskan_correctionmath)

# The measurement tab, the correction wizard and the leak test tab on the real window.
foreach(name tst_checktab tst_wizard tst_hermeticitytab)
  baroskan_add_test(${name} SOURCES ${name}.cpp RunFixture.h LIBS baroskan_ui baroskan_sim_core Qt6::Widgets)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endforeach()
# Its exports also on a full disk, the faults set in the test's own process.
baroskan_test_with_faults(tst_measureddatafile)
