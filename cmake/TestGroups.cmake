# mordax_add_test_groups(TARGET GROUP_SIZE n TIMEOUT seconds COST weight
#                        LABELS labels ENVIRONMENT vars)
# Registers the GoogleTest executable TARGET with CTest one group of tests
# at a time: the tests of one suite, at most GROUP_SIZE of them, run in one
# process. A test process that links the application loads well
# over a hundred shared libraries and, in the sanitizer build, scans its
# memory for leaks at exit; run once per test case that start-up cost was
# the larger part of the suite's time on a two-core machine.
#
# A group is named after its suite ("Suite"), or "Suite/N" when the suite is
# split; a group of one test case as the test ("Suite.Test"). The groups are found when CTest runs (as gtest_discover_tests'
# PRE_TEST mode does), so the build never runs a test executable. One test
# of a group:  TARGET --gtest_filter=Suite.Test
set(MORDAX_TEST_GROUP_SIZE 10 CACHE STRING "The most test cases of one suite a CTest test runs in one process")
set(_MORDAX_TEST_GROUPS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/TestGroupsDiscover.cmake)

function(mordax_add_test_groups target)
  cmake_parse_arguments(ARG "" "GROUP_SIZE;TIMEOUT;COST" "LABELS;ENVIRONMENT" ${ARGN})
  set(_base ${CMAKE_CURRENT_BINARY_DIR}/${target})
  set(_include ${_base}_groups_include.cmake)
  set(_groups ${_base}_groups.cmake)
  file(GENERATE OUTPUT ${_include} CONTENT
"set(_executable [==[$<TARGET_FILE:${target}>]==])
set(_groups [==[${_groups}]==])
if(NOT EXISTS \"\${_executable}\")
  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])
elseif(NOT EXISTS \"\${_groups}\" OR \"\${_executable}\" IS_NEWER_THAN \"\${_groups}\"
       OR [==[${_MORDAX_TEST_GROUPS_SCRIPT}]==] IS_NEWER_THAN \"\${_groups}\")
  include([==[${_MORDAX_TEST_GROUPS_SCRIPT}]==])
  mordax_write_test_groups(
    EXECUTABLE \"\${_executable}\"
    OUTPUT \"\${_groups}\"
    WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==]
    GROUP_SIZE [==[${ARG_GROUP_SIZE}]==]
    TIMEOUT [==[${ARG_TIMEOUT}]==]
    COST [==[${ARG_COST}]==]
    LABELS [==[${ARG_LABELS}]==]
    ENVIRONMENT [==[${ARG_ENVIRONMENT}]==])
endif()
if(EXISTS \"\${_groups}\")
  include(\"\${_groups}\")
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_include})
endfunction()
