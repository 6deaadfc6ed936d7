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
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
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
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${area}/*.cpp)
  if(NOT sources)
    return()
  endif()
  set(target test_${lower})
  add_executable(${target} ${sources})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE kv_${lower} kv_testsupport ${KV_LIBS} GTest::gtest GTest::gmock)
  if(TARGET demodata)
    add_dependencies(${target} demodata) # tests read the demo game's data
  endif()
  gtest_discover_tests(${target}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ENVIRONMENT "${KV_TEST_ENVIRONMENT}")
endfunction()
