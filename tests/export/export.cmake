# The Fund's export: every file validated with xmllint against the format's schema (data/).
find_package(Qt6 REQUIRED COMPONENTS Gui)
baroskan_add_test(tst_arshinexport SOURCES tst_arshinexport.cpp ArshinSample.h
  LIBS baroskan_export Qt6::Gui)
target_compile_definitions(tst_arshinexport PRIVATE
  BAROSKAN_ARSHIN_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
set_tests_properties(tst_arshinexport PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
