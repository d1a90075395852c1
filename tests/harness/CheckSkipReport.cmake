# Writes the CTest file of EXE as every test executable's is written (GROUPS_SCRIPT), then runs
# its SkipProbe group three ways: all passing (reported passed), one case skipped (reported
# skipped, the case named with its reason in the test's log), and one skipped beside one failed
# (reported failed). Prints "skip report: as expected" when all three hold.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND "${CMAKE_COMMAND}" -D "EXE=${EXE}" -D "OUT=${WORK}/CTestTestfile.cmake"
  -D GROUP=5 -D LABELS=harness -D "TEST_TMP=${WORK}" -P "${GROUPS_SCRIPT}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the CTest file could not be written (${rc})")
endif()

function(run probe out_rc out_text)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env "TRELVIX_PROBE=${probe}"
    "${CTEST}" --test-dir "${WORK}" -R "^SkipProbe" --output-on-failure
    OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE rc)
  file(READ "${WORK}/Testing/Temporary/LastTest.log" log)
  set(${out_rc} "${rc}" PARENT_SCOPE)
  set(${out_text} "${text}${errors}\n${log}" PARENT_SCOPE)
endfunction()

set(failures "")
run(none rc text)
if(NOT rc EQUAL 0 OR NOT text MATCHES "Passed" OR text MATCHES "Skipped")
  string(APPEND failures "all passing: not reported passed (${rc}):\n${text}\n")
endif()
run(skip rc text)
if(NOT rc EQUAL 0 OR NOT text MATCHES "\\*\\*\\*Skipped" OR
   NOT text MATCHES "trelvix-skipped: SkipProbe\\.SkipsWhenAsked: asked to skip")
  string(APPEND failures "one skipped: not reported skipped with the case named (${rc}):\n${text}\n")
endif()
run(skipfail rc text)
if(rc EQUAL 0 OR NOT text MATCHES "Failed" OR text MATCHES "\\*\\*\\*Skipped")
  string(APPEND failures "skipped beside failed: not reported failed (${rc}):\n${text}\n")
endif()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message("skip report: as expected")
