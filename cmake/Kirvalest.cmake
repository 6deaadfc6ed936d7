# kv_glob_folder(<variable> <folder>)
#
# The folder as the start of a file(GLOB) pattern: each "[", "*" and "?" in
# its name is put in brackets, so that it matches only itself. A checkout may
# lie under any folder name.
function(kv_glob_folder variable folder)
  string(REGEX REPLACE "([[*?])" "[\\1]" escaped "${folder}")
  set(${variable} "${escaped}" PARENT_SCOPE)
endfunction()

# kv_area(<Area> [DEPS <area>...] [PUBLIC_LIBS <target>...] [PRIVATE_LIBS <target>...])
#
# Declares the library of one area, kv_<area>, from every .cpp in src/<Area>
# and its sub-folders.
# An area with no sources yet is an interface library so that others can
# already name it.
function(kv_area area)
  cmake_parse_arguments(KV "" "" "DEPS;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  string(TOLOWER ${area} lower)
  set(target kv_${lower})
  kv_glob_folder(folder "${CMAKE_CURRENT_SOURCE_DIR}")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${folder}/*.cpp")
  list(FILTER sources EXCLUDE REGEX "/Main\\.cpp$") # the executable's entry point
  set(deps "")
  foreach(d IN LISTS KV_DEPS)
    string(TOLOWER ${d} dl)
    list(APPEND deps kv_${dl})
  endforeach()
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${deps} ${KV_PUBLIC_LIBS} PRIVATE ${KV_PRIVATE_LIBS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${deps} ${KV_PUBLIC_LIBS})
  endif()
endfunction()

# kv_area_tests(<Area> [LIBS <target>...])
#
# One test program per area, test_<area>, from every .cpp in tests/<Area> and
# its sub-folders. Each test runs with KV_TEST_ENVIRONMENT.
function(kv_area_tests area)
  cmake_parse_arguments(KV "" "" "LIBS" ${ARGN})
  string(TOLOWER ${area} lower)
  kv_glob_folder(folder "${CMAKE_CURRENT_SOURCE_DIR}/${area}")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${folder}/*.cpp")
  if(NOT sources)
    return()
  endif()
  set(target test_${lower})
  add_executable(${target} ${sources})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE kv_${lower} kv_testsupport ${KV_LIBS} GTest::gtest GTest::gmock)
  # A fixture in a file's anonymous namespace is the base of the test classes
  # GoogleTest generates; in a unity build GCC warns of that, to no purpose.
  if(CMAKE_UNITY_BUILD)
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  if(TARGET demo)
    add_dependencies(${target} demo) # tests read the demo game's data
  endif()
  kv_add_test_suites(${target} ${lower}:)
endfunction()

# kv_add_test_suites(<target> <prefix> [EACH_TEST] [NAMES <key>=<name>...]
#                    [PROPERTIES <property> <value>...])
#
# Registers one ctest test per GoogleTest suite of a test program, named
# "<prefix><suite>" and run with KV_TEST_ENVIRONMENT; the list is read from the
# program each time it is built (cmake/ListTestSuites.cmake says why suites).
# The suites of KV_PROCESS_PER_TEST_SUITES, and every suite with EACH_TEST,
# run a process per test, named "<prefix><suite>.<test>"; those of
# KV_DESKTOP_SUITES run under KV_DESKTOP_COMMAND where it is set. NAMES gives
# a ctest test another name than its own, by the key "<suite>" or
# "<suite>.<test>"; a key the program does not list fails the build.
# PROPERTIES are set on every ctest test of the program. Each test writes its
# GoogleTest report to reports/ and the tests it runs are listed in
# <target>_tests.txt, both beside the program, for scripts/test-report.
function(kv_add_test_suites target prefix)
  cmake_parse_arguments(KV "EACH_TEST" "" "NAMES;PROPERTIES" ${ARGN})
  set(ctest_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(manifest_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_tests.txt")
  foreach(list IN ITEMS KV_TEST_ENVIRONMENT KV_PROCESS_PER_TEST_SUITES KV_DESKTOP_SUITES KV_DESKTOP_COMMAND
                        KV_NAMES KV_PROPERTIES)
    string(REPLACE ";" "|" passed_${list} "${${list}}")
  endforeach()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D "TEST_PROGRAM=$<TARGET_FILE:${target}>" -D "TEST_NAME_PREFIX=${prefix}"
            -D "TEST_WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}" -D TEST_TIMEOUT=600
            -D "TEST_ENVIRONMENT=${passed_KV_TEST_ENVIRONMENT}"
            -D "TEST_PROCESS_PER_TEST=${passed_KV_PROCESS_PER_TEST_SUITES}"
            -D "TEST_EACH=${KV_EACH_TEST}"
            -D "TEST_DESKTOP_SUITES=${passed_KV_DESKTOP_SUITES}"
            -D "TEST_DESKTOP_COMMAND=${passed_KV_DESKTOP_COMMAND}"
            -D "TEST_NAMES=${passed_KV_NAMES}"
            -D "TEST_PROPERTIES=${passed_KV_PROPERTIES}"
            -D "CTEST_FILE=${ctest_file}" -D "MANIFEST_FILE=${manifest_file}"
            -D "REPORT_DIR=${CMAKE_CURRENT_BINARY_DIR}/reports"
            -P ${PROJECT_SOURCE_DIR}/cmake/ListTestSuites.cmake
    BYPRODUCTS ${ctest_file} ${manifest_file}
    VERBATIM)
  # A program that was not built shows up as a failing test, not as nothing.
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
  file(WRITE ${include_file}
    "if(EXISTS [=[${ctest_file}]=])\n"
    "  include([=[${ctest_file}]=])\n"
    "else()\n"
    "  add_test([=[${target}_NOT_BUILT]=] [=[${target}_NOT_BUILT]=])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# kv_demo_target(<name> <file>...)
#
# A target that builds files the build generates into the demo folder: the
# outputs of a custom command made just before with the same list, in any
# folder of the project. Nothing else builds it: "demo" depends on every such
# target (the root reads the list after the last folder) and "game" (the
# game, ready to play) on "demo" and the executable, so a generator made this
# way cannot be left out of what scripts/run builds. The files go into the one
# list of generated demo files, <build>/demo_files.txt, which the demo_files
# test holds against .gitignore.
function(kv_demo_target name)
  add_custom_target(${name} DEPENDS ${ARGN})
  set_property(GLOBAL APPEND PROPERTY KV_DEMO_TARGETS ${name})
  set_property(GLOBAL APPEND PROPERTY KV_DEMO_FILES ${ARGN})
endfunction()
