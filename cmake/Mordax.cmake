# Adds every immediate sub-folder of DIR that has a CMakeLists.txt.
function(mordax_add_subdirectories dir)
  file(GLOB _children LIST_DIRECTORIES true ${dir}/*)
  list(SORT _children)
  foreach(_child IN LISTS _children)
    if(IS_DIRECTORY ${_child} AND EXISTS ${_child}/CMakeLists.txt)
      file(RELATIVE_PATH _rel ${CMAKE_CURRENT_SOURCE_DIR} ${_child})
      add_subdirectory(${_child} ${CMAKE_CURRENT_BINARY_DIR}/${_rel})
    endif()
  endforeach()
endfunction()

# mordax_library(NAME SOURCES ... [DEPS ...])
# A static library built from the listed sources (or, with GLOB, every .cpp
# and .c file in the calling folder and below).
function(mordax_library name)
  cmake_parse_arguments(ARG "GLOB" "" "SOURCES;DEPS" ${ARGN})
  set(_sources ${ARG_SOURCES})
  if(ARG_GLOB)
    file(GLOB_RECURSE _globbed CONFIGURE_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
    list(APPEND _sources ${_globbed})
  endif()
  add_library(${name} STATIC ${_sources})
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# The tests' own code is glue around the libraries under test, which keep the
# build's optimisation: in the sanitizer build it is compiled without, which
# halves its compile time (most of it is GoogleTest's macros), while the work
# a test repeats runs inside the libraries. The shared precompiled header is
# built with the same options.
if(MORDAX_SANITIZE)
  set(MORDAX_TEST_CODE_OPTIONS -O0)
else()
  set(MORDAX_TEST_CODE_OPTIONS)
endif()

# mordax_test(NAME SOURCES ... [DEPS ...] [NO_MAIN] [GLOB] [PROCESS_PER_TEST]
#             [TIMEOUT seconds] [COST weight])
# A GoogleTest executable registered with CTest, a group of one suite's test
# cases per CTest test (see TestGroups.cmake), discovered when the tests run
# (so the build never runs them). PROCESS_PER_TEST runs each test case in a
# process of its own, for tests of what a process does once (its start, its
# signals, its end).
# GLOB takes the .cpp files of the calling folder only (not its sub-folders,
# which hold other test executables).
# Every test carries the label of its area (the first folder below tests/:
# platform, remote, transfer, server, ...), so a run can pick areas with -L.
# COST orders a fresh run, where CTest has no timings of its own yet: the
# executables that hold the longest tests (1 GiB transfers, kill tests) give a
# high weight per test case so they start first and overlap the rest.
# TIMEOUT only stops a hung group; it is set far above a group's running time
# on a loaded two-core machine.
function(mordax_test name)
  cmake_parse_arguments(ARG "NO_MAIN;GLOB;PROCESS_PER_TEST" "TIMEOUT;COST" "SOURCES;DEPS" ${ARGN})
  set(_sources ${ARG_SOURCES})
  if(ARG_GLOB)
    file(GLOB _globbed CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(APPEND _sources ${_globbed})
  endif()
  add_executable(${name} ${_sources})
  # The test files of one executable are compiled a batch at a time (a unity
  # build): most of a test file's compile time goes to instantiating the same
  # GoogleTest and library templates, which a batch does once. A file whose
  # helpers share a name with another file's is listed in
  # MORDAX_TESTS_COMPILED_ALONE (tests/CMakeLists.txt) and compiled alone.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 25)
  # In a batch GCC takes each test file for a header and would warn that its
  # fixtures, in an anonymous namespace, are the bases of GoogleTest's test
  # classes; in a file of their own that is what they are meant to be.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
  foreach(_source IN LISTS _sources)
    get_filename_component(_absolute ${_source} ABSOLUTE)
    file(RELATIVE_PATH _relative ${CMAKE_SOURCE_DIR} ${_absolute})
    if(_relative IN_LIST MORDAX_TESTS_COMPILED_ALONE)
      set_source_files_properties(${_source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock Threads::Threads)
  # The shared precompiled header is built with -pthread (some of its
  # libraries ask for it); a test must define the same to reuse it.
  target_compile_options(${name} PRIVATE -pthread ${MORDAX_TEST_CODE_OPTIONS})
  if(NOT ARG_NO_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  add_dependencies(${name} mordax_resources)
  if(TARGET mordax_test_pch)
    target_precompile_headers(${name} REUSE_FROM mordax_test_pch)
    # The header is built with Boost's definitions (its libraries use
    # Boost); a test without them would compile the headers again.
    target_link_libraries(${name} PRIVATE dep::boost)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 900)
  endif()
  if(NOT ARG_COST)
    set(ARG_COST 1)
  endif()
  file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" _area "${_rel}")
  set(_group_size ${MORDAX_TEST_GROUP_SIZE})
  if(ARG_PROCESS_PER_TEST)
    set(_group_size 1)
  endif()
  mordax_add_test_groups(${name} GROUP_SIZE ${_group_size}
    TIMEOUT ${ARG_TIMEOUT} COST ${ARG_COST} LABELS ${_area}
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")
endfunction()
