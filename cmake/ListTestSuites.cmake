# Run after a test program is built (cmake -P): lists its test suites and
# writes a ctest file with one test per suite, run as
# "<program> --gtest_filter=<suite>.*".
#
# A process per suite rather than per test: every test program starts the
# whole engine and most start a GL context, which costs far more than most
# tests take, while the tests of one suite share their fixture and are written
# to run one after another.
#
# Variables: TEST_PROGRAM, TEST_NAME_PREFIX, TEST_WORKING_DIR, TEST_TIMEOUT,
# TEST_ENVIRONMENT (a ";"-separated list, passed with "|" for ";"), CTEST_FILE.
execute_process(COMMAND "${TEST_PROGRAM}" --gtest_list_tests
                WORKING_DIRECTORY "${TEST_WORKING_DIR}"
                TIMEOUT 60
                OUTPUT_VARIABLE listing
                ERROR_VARIABLE errors
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE "${CTEST_FILE}")
  message(FATAL_ERROR "Listing the tests of ${TEST_PROGRAM} failed (${result}):\n${listing}\n${errors}")
endif()

string(REPLACE "|" ";" environment "${TEST_ENVIRONMENT}")
# Type and value parameters follow a "#": drop them before the text becomes a
# list, since they may hold any character.
string(REGEX REPLACE "[ ]*#[^\n]*" "" listing "${listing}")
string(REPLACE ";" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")

set(script "")
set(count 0)
foreach(line IN LISTS lines)
  # A suite's line is flush left and ends in "."; its tests are indented.
  if(line MATCHES "^([^ ].*)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    set(name "${TEST_NAME_PREFIX}${suite}")
    string(APPEND script
      "add_test([=[${name}]=] [=[${TEST_PROGRAM}]=] [=[--gtest_filter=${suite}.*]=])\n"
      "set_tests_properties([=[${name}]=] PROPERTIES WORKING_DIRECTORY [=[${TEST_WORKING_DIR}]=]"
      " TIMEOUT ${TEST_TIMEOUT} ENVIRONMENT [=[${environment}]=])\n")
    math(EXPR count "${count} + 1")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${TEST_PROGRAM} lists no tests")
endif()
file(WRITE "${CTEST_FILE}" "${script}")
