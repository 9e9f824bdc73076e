# The transaction base and the two framings, with a scripted port in place of a line.
baroskan_add_test(tst_directtransaction SOURCES tst_directtransaction.cpp LIBS baroskan_framing)
baroskan_add_test(tst_zkdtransaction SOURCES tst_zkdtransaction.cpp LIBS baroskan_framing)
baroskan_add_test(tst_runexchange SOURCES tst_runexchange.cpp LIBS baroskan_framing)
baroskan_add_test(tst_hostileframes SOURCES tst_hostileframes.cpp LIBS baroskan_framing)
