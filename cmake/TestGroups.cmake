# Run after a test executable is linked (cmake -P): lists its GoogleTest cases and writes the CTest
# file that runs them, GROUP consecutive cases of one suite to a process.
#
# A process per case would start the program's libraries (and under the sanitizers their shadow
# memory and leak check) once per case, which costs more than most cases themselves; the cases are
# written to run one after another in one process, as the executable run alone runs them all.
#
# Variables: EXE (the executable), OUT (the CTest file written), GROUP (cases to a process),
# LABELS, TEST_TMP (the tests' temporary folder), ELSEWHERE (suites, comma-separated, run by a test
# of their own and left out here).
cmake_policy(SET CMP0057 NEW)
execute_process(COMMAND "${EXE}" --gtest_list_tests
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc TIMEOUT 60)
if(NOT rc EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${rc}):\n${listing}\n${errors}")
endif()
if(NOT GROUP GREATER 0)
  set(GROUP 1)
endif()

# A suite's line is its name and a dot (a typed suite's comment after it); a case's line is
# indented (a parameterised case's comment after it). Other lines (gtest_main's greeting) are
# neither. Semicolons in the comments would split CMake's list: they go first.
string(REPLACE ";" " " listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
set(cases "")
set(groups "")  # each: <ctest name>|<filter>

# The suite's cases in groups of at most GROUP, of sizes that differ by one at most; a suite of
# one case keeps the case's name, a group is named after its suite and its number.
macro(close_suite)
  list(LENGTH cases n)
  if(n GREATER 0)
    math(EXPR ngroups "(${n} + ${GROUP} - 1) / ${GROUP}")
    foreach(g RANGE 1 ${ngroups})
      math(EXPR first "(${g} - 1) * ${n} / ${ngroups}")
      math(EXPR count "${g} * ${n} / ${ngroups} - ${first}")
      list(SUBLIST cases ${first} ${count} members)
      list(JOIN members ":" filter)
      if(n EQUAL 1)
        set(gname "${members}")
      else()
        set(gname "${suite}:${g}")
      endif()
      list(APPEND groups "${gname}|${filter}")
    endforeach()
  endif()
  set(cases "")
endmacro()

foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ]+)\\.( .*)?$")
    close_suite()
    set(suite "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  ([^ ]+)( .*)?$" AND suite)
    set(case "${CMAKE_MATCH_1}")
    if(case MATCHES "[-:*?]" OR suite MATCHES "[-:*?]")
      message(FATAL_ERROR "${EXE}: ${suite}.${case} cannot be named in a test filter")
    endif()
    string(REPLACE "," ";" elsewhere "${ELSEWHERE}")
    if(NOT case MATCHES "^DISABLED_" AND NOT suite MATCHES "^DISABLED_" AND
       NOT suite IN_LIST elsewhere)
      list(APPEND cases "${suite}.${case}")
    endif()
  endif()
endforeach()
close_suite()

set(content "")
foreach(g IN LISTS groups)
  string(FIND "${g}" "|" bar)
  string(SUBSTRING "${g}" 0 ${bar} gname)
  math(EXPR from "${bar} + 1")
  string(SUBSTRING "${g}" ${from} -1 filter)
  string(APPEND content
    "add_test([=[${gname}]=] [=[${EXE}]=] [=[--gtest_filter=${filter}]=])\n"
    "set_tests_properties([=[${gname}]=] PROPERTIES\n"
    "  ENVIRONMENT [=[QT_QPA_PLATFORM=offscreen;TRELVIX_TEST_TMP=${TEST_TMP};TRELVIX_SKIPPED_EXIT=77]=]\n"
    "  SKIP_RETURN_CODE 77\n"
    "  LABELS [=[${LABELS}]=]\n"
    "  FAIL_REGULAR_EXPRESSION [=[Running 0 tests]=])\n")
endforeach()
file(WRITE "${OUT}" "${content}")
