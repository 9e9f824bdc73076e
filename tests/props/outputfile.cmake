# The writer of the operator's files, on every kind of target (device nodes and FIFOs of Unix),
# full disks included.
if(UNIX)
  baroskan_add_test(tst_outputfile SOURCES tst_outputfile.cpp LIBS baroskan_outputfile)
  baroskan_test_with_faults(tst_outputfile)
endif()
