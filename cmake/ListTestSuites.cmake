# Run after a test program is built (cmake -P): lists its tests and writes a
# ctest file with one test per suite, run as "<program> --gtest_filter=<suite>.*",
# and a manifest of the GoogleTest tests each ctest test runs.
#
# A process per suite rather than per test: every test program starts the
# whole engine and most start a GL context, which costs far more than most
# tests take, while the tests of one suite share their fixture and are written
# to run one after another. Two kinds of suite differ:
# - a suite of TEST_PROCESS_PER_TEST, and every suite with TEST_EACH, runs
#   each of its tests in a process of its own (a test that holds something
#   until its process ends, or one that takes minutes);
# - a suite of TEST_DESKTOP_SUITES runs under TEST_DESKTOP_COMMAND (an X
#   server with a window manager), where that command is given.
#
# A ctest test is named "<TEST_NAME_PREFIX><suite>" or
# "<TEST_NAME_PREFIX><suite>.<test>" unless TEST_NAMES ("<key>=<name>", the key
# the name without the prefix) names it otherwise.
#
# Every ctest test writes GoogleTest's XML report to REPORT_DIR/<file>.xml;
# the manifest (MANIFEST_FILE) has a line per GoogleTest test,
# "<ctest name>\t<report file>\t<suite>.<test>", from which scripts/test-report
# tells the tests that ran, passed and skipped from those that did not run.
#
# Variables: TEST_PROGRAM, TEST_NAME_PREFIX, TEST_WORKING_DIR, TEST_TIMEOUT,
# TEST_ENVIRONMENT, TEST_PROCESS_PER_TEST, TEST_EACH, TEST_DESKTOP_SUITES,
# TEST_DESKTOP_COMMAND, TEST_NAMES, TEST_PROPERTIES (ctest properties and
# their values, set on every test) (lists passed with "|" for ";"),
# CTEST_FILE, MANIFEST_FILE, REPORT_DIR.

cmake_minimum_required(VERSION 3.25)

# What an earlier build listed goes first: a listing that fails leaves no
# file for ctest to run green.
file(REMOVE "${CTEST_FILE}" "${MANIFEST_FILE}")

# Every test, whatever filter the environment holds; with the leak checker off,
# since a sanitizer build's checker can crash its thread tracer at any exit.
set(asan_options "detect_leaks=0")
if(NOT "$ENV{ASAN_OPTIONS}" STREQUAL "")
  set(asan_options "$ENV{ASAN_OPTIONS}:detect_leaks=0")
endif()
set(listing_env "${CMAKE_COMMAND}" -E env --unset=GTEST_FILTER "ASAN_OPTIONS=${asan_options}")
execute_process(COMMAND ${listing_env} "${TEST_PROGRAM}" --gtest_list_tests "--gtest_filter=*"
                WORKING_DIRECTORY "${TEST_WORKING_DIR}"
                TIMEOUT 60
                OUTPUT_VARIABLE listing
                ERROR_VARIABLE errors
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${TEST_PROGRAM} failed (${result}):\n${listing}\n${errors}")
endif()

foreach(var IN ITEMS TEST_ENVIRONMENT TEST_PROCESS_PER_TEST TEST_DESKTOP_SUITES TEST_DESKTOP_COMMAND TEST_NAMES
                    TEST_PROPERTIES)
  string(REPLACE "|" ";" ${var} "${${var}}")
endforeach()
# Type and value parameters follow a "#": drop them before the text becomes a
# list, since they may hold any character.
string(REGEX REPLACE "[ ]*#[^\n]*" "" listing "${listing}")
string(REPLACE ";" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")

# The suites in the order listed, and the tests of each.
set(suites "")
foreach(line IN LISTS lines)
  # A suite's line is flush left and ends in "."; its tests are indented.
  if(line MATCHES "^([^ ].*)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    list(LENGTH suites key)
    list(APPEND suites "${suite}")
    set(tests_${key} "")
  elseif(line MATCHES "^  +([^ ]+)$" AND DEFINED suite)
    list(APPEND tests_${key} "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(NOT suites)
  message(FATAL_ERROR "${TEST_PROGRAM} lists no tests")
endif()

# The names given, each by its key. A key the program does not list is a
# mistake (a test renamed or removed): the build fails and says so.
set(listed "${suites}")
set(key 0)
foreach(suite IN LISTS suites)
  foreach(test IN LISTS tests_${key})
    list(APPEND listed "${suite}.${test}")
  endforeach()
  math(EXPR key "${key} + 1")
endforeach()
foreach(entry IN LISTS TEST_NAMES)
  if(NOT entry MATCHES "^([^=]+)=(.+)$")
    message(FATAL_ERROR "The NAMES of ${TEST_PROGRAM}: \"${entry}\" is not <key>=<name>")
  endif()
  if(NOT CMAKE_MATCH_1 IN_LIST listed)
    message(FATAL_ERROR "The NAMES of ${TEST_PROGRAM} name ${CMAKE_MATCH_1}, which the program does not list")
  endif()
  set("NAMES_${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}")
endforeach()
set(properties "")
foreach(word IN LISTS TEST_PROPERTIES)
  string(APPEND properties " [=[${word}]=]")
endforeach()

set(script "")
set(manifest "")
# One ctest test: its key ("<suite>" or "<suite>.<test>"), the GoogleTest
# filter it runs and the tests that filter selects.
macro(add_one key filter selected)
  set(name "${TEST_NAME_PREFIX}${key}")
  if(DEFINED "NAMES_${key}")
    set(name "${NAMES_${key}}")
  endif()
  string(REGEX REPLACE "[^A-Za-z0-9._-]" "_" report "${name}")
  set(command "${TEST_PROGRAM}" "--gtest_filter=${filter}" "--gtest_output=xml:${REPORT_DIR}/${report}.xml")
  set(skip_code "")
  if(desktop)
    list(PREPEND command ${TEST_DESKTOP_COMMAND})
    set(skip_code " SKIP_RETURN_CODE 77")
  endif()
  list(JOIN command "]=] [=[" command)
  string(APPEND script
    "add_test([=[${name}]=] [=[${command}]=])\n"
    "set_tests_properties([=[${name}]=] PROPERTIES WORKING_DIRECTORY [=[${TEST_WORKING_DIR}]=]"
    " TIMEOUT ${TEST_TIMEOUT}${skip_code} ENVIRONMENT [=[${TEST_ENVIRONMENT}]=]${properties})\n")
  foreach(test IN ITEMS ${selected})
    string(APPEND manifest "${name}\t${report}.xml\t${suite}.${test}\n")
  endforeach()
endmacro()

set(key 0)
foreach(suite IN LISTS suites)
  set(desktop FALSE)
  if(suite IN_LIST TEST_DESKTOP_SUITES AND TEST_DESKTOP_COMMAND)
    set(desktop TRUE)
  endif()
  if(TEST_EACH OR suite IN_LIST TEST_PROCESS_PER_TEST)
    foreach(test IN LISTS tests_${key})
      add_one("${suite}.${test}" "${suite}.${test}" "${test}")
    endforeach()
  else()
    add_one("${suite}" "${suite}.*" "${tests_${key}}")
  endif()
  math(EXPR key "${key} + 1")
endforeach()

file(WRITE "${MANIFEST_FILE}" "${manifest}")
file(WRITE "${CTEST_FILE}" "${script}")
