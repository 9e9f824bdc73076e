# The writer of the operator's files, on every kind of target, full disks included.
baroskan_add_test(tst_outputfile SOURCES tst_outputfile.cpp LIBS baroskan_outputfile)
baroskan_test_with_faults(tst_outputfile)
