# Run by CTest (see TestGroups.cmake): lists a GoogleTest executable's tests
# and writes one add_test per group of them.

# The tests of the listing, in its order, as "Suite.Test" (a typed or
# parameterised test's comment, "  # GetParam() = ...", left out).
function(_mordax_list_tests executable directory out)
  execute_process(COMMAND "${executable}" --gtest_list_tests
    WORKING_DIRECTORY "${directory}"
    RESULT_VARIABLE _result OUTPUT_VARIABLE _output ERROR_VARIABLE _error
    TIMEOUT 300)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "Cannot list the tests of ${executable} (${_result}):\n${_output}\n${_error}")
  endif()
  # Keeps brackets and semicolons of the output out of list splitting.
  string(REPLACE ";" "\\;" _output "${_output}")
  string(REPLACE "\n" ";" _lines "${_output}")
  set(_suite "")
  set(_tests "")
  foreach(_line IN LISTS _lines)
    string(REGEX REPLACE " *#.*$" "" _line "${_line}")
    if(_line MATCHES "^  +([^ ]+)$")
      if(_suite STREQUAL "")
        message(FATAL_ERROR "A test before any suite in the listing of ${executable}: ${_line}")
      endif()
      list(APPEND _tests "${_suite}.${CMAKE_MATCH_1}")
    elseif(_line MATCHES "^([^ ]+)\\.$")
      set(_suite "${CMAKE_MATCH_1}")
    elseif(NOT _line STREQUAL "" AND NOT _line MATCHES "^Running main\\(\\) from ")
      message(FATAL_ERROR "An unexpected line in the listing of ${executable}: ${_line}")
    endif()
  endforeach()
  set(${out} "${_tests}" PARENT_SCOPE)
endfunction()

function(mordax_write_test_groups)
  cmake_parse_arguments(ARG "" "EXECUTABLE;OUTPUT;WORKING_DIRECTORY;GROUP_SIZE;TIMEOUT;COST" "LABELS;ENVIRONMENT" ${ARGN})
  _mordax_list_tests("${ARG_EXECUTABLE}" "${ARG_WORKING_DIRECTORY}" _tests)

  # Gathers each suite's tests first, so that a split suite's groups are of
  # even size.
  set(_suites "")
  foreach(_test IN LISTS _tests)
    string(REGEX REPLACE "\\.[^.]*$" "" _suite "${_test}")
    string(MAKE_C_IDENTIFIER "${_suite}" _key)
    if(NOT DEFINED _members_${_key})
      list(APPEND _suites "${_suite}")
    endif()
    list(APPEND _members_${_key} "${_test}")
  endforeach()

  set(_script "")
  foreach(_suite IN LISTS _suites)
    string(MAKE_C_IDENTIFIER "${_suite}" _key)
    list(LENGTH _members_${_key} _count)
    math(EXPR _parts "(${_count} + ${ARG_GROUP_SIZE} - 1) / ${ARG_GROUP_SIZE}")
    math(EXPR _last "${_parts} - 1")
    foreach(_part RANGE ${_last})
      # Tests from..to-1 of the suite.
      math(EXPR _from "${_count} * ${_part} / ${_parts}")
      math(EXPR _to "${_count} * (${_part} + 1) / ${_parts}")
      math(EXPR _size "${_to} - ${_from}")
      if(_size EQUAL 1)
        # A group of one is named as its test.
        list(GET _members_${_key} ${_from} _name)
        set(_filter "${_name}")
      elseif(_parts EQUAL 1)
        set(_name "${_suite}")
        set(_filter "${_suite}.*")
      else()
        math(EXPR _number "${_part} + 1")
        set(_name "${_suite}/${_number}")
        list(SUBLIST _members_${_key} ${_from} ${_size} _chosen)
        list(JOIN _chosen ":" _filter)
      endif()
      math(EXPR _cost "${ARG_COST} * ${_size}")
      # Every case of a group prints its start and end: the log of a group
      # stopped by its time-out names the case that hung.
      string(APPEND _script
        "add_test([==[${_name}]==] [==[${ARG_EXECUTABLE}]==] [==[--gtest_filter=${_filter}]==])\n"
        "set_tests_properties([==[${_name}]==] PROPERTIES WORKING_DIRECTORY [==[${ARG_WORKING_DIRECTORY}]==]"
        " TIMEOUT ${ARG_TIMEOUT} COST ${_cost} LABELS [==[${ARG_LABELS}]==] ENVIRONMENT [==[${ARG_ENVIRONMENT}]==])\n")
    endforeach()
  endforeach()
  file(WRITE "${ARG_OUTPUT}" "${_script}")
endfunction()
