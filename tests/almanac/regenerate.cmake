# Reruns the almanac generator into a scratch folder and requires the data set, the
# README's summary and the full report to come out byte for byte as committed.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
configure_file(${README} ${WORK}/README.md COPYONLY)

execute_process(
  COMMAND ${TOOL} --table ${TABLE} --out ${WORK}/nepal-calendar-data.json --readme ${WORK}/README.md
          --report ${WORK}/almanac-report.txt
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "kelvora-almanac failed (${rc})")
endif()

foreach(pair "${WORK}/nepal-calendar-data.json|${DATA}" "${WORK}/README.md|${README}"
             "${WORK}/almanac-report.txt|${REPORT}")
  string(REPLACE "|" ";" files "${pair}")
  list(GET files 0 fresh)
  list(GET files 1 committed)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${fresh} ${committed} RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "${committed} is stale: the generator now writes ${fresh}; "
                        "rebuild the almanac-data target and review the difference")
  endif()
endforeach()
