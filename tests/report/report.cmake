# The verification protocol: its HTML and the PDF read back with pdftotext.
find_package(Qt6 REQUIRED COMPONENTS Gui)
baroskan_add_test(tst_verificationprotocol SOURCES tst_verificationprotocol.cpp ProtocolFixture.h
  LIBS baroskan_report Qt6::Gui)
set_tests_properties(tst_verificationprotocol PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
baroskan_add_test(tst_protocolwithoutgui SOURCES tst_protocolwithoutgui.cpp ProtocolFixture.h
  LIBS baroskan_report)
# The protocol's record: number, facts, standards, corrections, conclusion, identity per page.
baroskan_add_test(tst_protocolrecord SOURCES tst_protocolrecord.cpp ProtocolFixture.h
  LIBS baroskan_report Qt6::Gui)
set_tests_properties(tst_protocolrecord PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
