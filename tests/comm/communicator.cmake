baroskan_add_test(tst_rscommbase SOURCES tst_rscommbase.cpp LIBS baroskan_comm)
baroskan_add_test(tst_serialline SOURCES tst_serialline.cpp LIBS baroskan_comm LABELS e2e)
