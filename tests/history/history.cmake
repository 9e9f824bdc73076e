# The verification history: its file, schema, migrations, malformed files and two writers.
add_executable(history_writer history_writer.cpp)
target_include_directories(history_writer PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(history_writer PRIVATE baroskan_history)
baroskan_add_test(tst_historydatabase SOURCES tst_historydatabase.cpp
  LIBS baroskan_history baroskan_verification_forms Qt6::Sql)
target_compile_definitions(tst_historydatabase PRIVATE
  BAROSKAN_HISTORY_WRITER="$<TARGET_FILE:history_writer>")
add_dependencies(tst_historydatabase history_writer)
# The faults of a full disk and a failing drive, set in the test's own process.
baroskan_test_with_faults(tst_historydatabase)
# The record's facts, protocol numbers, the register of standards, the migrations from schemas 2
# and 3 (files the program wrote before it, in data/) and the export marks.
baroskan_add_test(tst_historyadmin SOURCES tst_historyadmin.cpp
  LIBS baroskan_history baroskan_verification_forms Qt6::Sql)
target_compile_definitions(tst_historyadmin PRIVATE
  BAROSKAN_HISTORY_WRITER="$<TARGET_FILE:history_writer>"
  BAROSKAN_HISTORY_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
add_dependencies(tst_historyadmin history_writer)
# The same tests on a laboratory's PostgreSQL server (BAROSKAN_TEST_POSTGRESQL, which scripts/test
# provides through scripts/pg-throwaway); without one they are skipped, saying so.
foreach(test tst_historydatabase tst_historyadmin)
  add_test(NAME ${test}_postgresql COMMAND ${test})
  set_tests_properties(${test}_postgresql PROPERTIES ENVIRONMENT "BAROSKAN_TEST_ENGINE=postgresql")
  get_test_property(${test} LABELS labels)
  if(labels)
    set_tests_properties(${test}_postgresql PROPERTIES LABELS "${labels}")
  endif()
endforeach()
# How a bench names the shared history: the connection's table of well-formed and malformed ones.
baroskan_add_test(tst_historyserver SOURCES tst_historyserver.cpp LIBS baroskan_history)
# A server that goes away and comes back, a refused login, a newer schema. It stops the throwaway
# server, so it runs with no other test beside it.
baroskan_add_test(tst_historyserverfaults SOURCES tst_historyserverfaults.cpp
  LIBS baroskan_history baroskan_verification baroskan_verification_forms Qt6::Sql)
set_tests_properties(tst_historyserverfaults PROPERTIES RUN_SERIAL TRUE
  ENVIRONMENT "BAROSKAN_TEST_ENGINE=postgresql")
