cmake_policy(SET CMP0057 NEW)
# A program split into one test per function must list every function it
# has: one left out would never run. PROGRAM is the test program, LISTED the
# functions its tests run.
execute_process(COMMAND ${PROGRAM} -functions OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} -functions failed (${rc})")
endif()
string(REGEX MATCHALL "[A-Za-z0-9_]+\\(\\)" found "${out}")
foreach(f IN LISTS found)
  string(REPLACE "()" "" f "${f}")
  if(NOT f IN_LIST LISTED)
    message(FATAL_ERROR "${PROGRAM}: test function ${f} is not among the split tests; add it to SPLIT")
  endif()
endforeach()
