# The verification core (plans, permissible errors, runs) and its CSV and JSON forms.
baroskan_add_test(tst_verificationplan SOURCES tst_verificationplan.cpp LIBS baroskan_verification)
baroskan_add_test(tst_verificationrun SOURCES tst_verificationrun.cpp LIBS baroskan_verification)
baroskan_add_test(tst_verificationsession SOURCES tst_verificationsession.cpp
  LIBS baroskan_verification)
baroskan_add_test(tst_verificationforms SOURCES tst_verificationforms.cpp
  LIBS baroskan_verification_forms)
baroskan_add_test(tst_verificationadmin SOURCES tst_verificationadmin.cpp LIBS baroskan_verification)
