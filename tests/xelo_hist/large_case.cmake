# A 4 MB input, parsed in parallel chunks: the JSON from the file and from
# a pipe are the same, valid JSON, and total, nan, min, max and mean
# are bit for bit those of one sequential pass (large_input.py).
# -DTOOL=... -DWORK=dir -DPYTHON=python3 -DSCRIPT=large_input.py
# [-DTASKSET=taskset]
file(MAKE_DIRECTORY ${WORK})
set(data ${WORK}/large.txt)
execute_process(COMMAND ${PYTHON} ${SCRIPT} ${data} OUTPUT_VARIABLE expect
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "generating the input failed")
endif()
string(STRIP "${expect}" expect)
string(REPLACE " " ";" expect "${expect}")
list(GET expect 0 total)
list(GET expect 1 nan)
list(GET expect 2 min)
list(GET expect 3 max)
list(GET expect 4 mean)
list(GET expect 5 minus_inf)
list(GET expect 6 plus_inf)
foreach(layout "--bins|40" "--edges|-100,0,1,2,5,1000" "")
  string(REPLACE "|" ";" args "${layout}")
  execute_process(COMMAND ${TOOL} ${args} --format json ${data}
                  OUTPUT_VARIABLE from_file RESULT_VARIABLE s1)
  execute_process(COMMAND ${CMAKE_COMMAND} -E cat ${data}
                  COMMAND ${TOOL} ${args} --format json
                  OUTPUT_VARIABLE from_pipe RESULT_VARIABLE s2)
  if(NOT s1 EQUAL 0 OR NOT s2 EQUAL 0)
    message(FATAL_ERROR "xelo-hist failed: ${s1} ${s2}")
  endif()
  file(WRITE ${WORK}/large.json "${from_file}")
  string(REPLACE "\"title\": \"${data}\"" "" from_file "${from_file}")
  string(REPLACE "\"title\": \"<stdin>\"" "" from_pipe "${from_pipe}")
  if(NOT from_file STREQUAL from_pipe)
    message(FATAL_ERROR "file and standard input differ (${layout}):\n${from_file}\n${from_pipe}")
  endif()
  # Pinned to one CPU there is one worker and the reading thread counts:
  # the same output again.
  if(TASKSET)
    execute_process(COMMAND ${PYTHON} -c "import os; print(min(os.sched_getaffinity(0)))"
                    OUTPUT_VARIABLE cpu OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${TASKSET} -c ${cpu} ${TOOL} ${args} --format json ${data}
                    OUTPUT_VARIABLE one_cpu RESULT_VARIABLE s3)
    string(REPLACE "\"title\": \"${data}\"" "" one_cpu "${one_cpu}")
    if(NOT s3 EQUAL 0 OR NOT from_file STREQUAL one_cpu)
      message(FATAL_ERROR "one CPU and all differ (${layout}, ${s3}):\n${from_file}\n${one_cpu}")
    endif()
  endif()
  foreach(key total nan min max mean)
    string(FIND "${from_file}" "\"${key}\": ${${key}}," at)
    string(FIND "${from_file}" "\"${key}\": ${${key}}\n" at_end)
    if(at EQUAL -1 AND at_end EQUAL -1)
      message(FATAL_ERROR "${key} is not ${${key}} (${layout}):\n${from_file}")
    endif()
  endforeach()
  # Valid JSON whose counts add up to the total; with --bins and without a
  # layout only the infinities fall outside the bins.
  set(check "import json, sys; d = json.load(open(sys.argv[1])); assert sum(d['counts']) + d['below'] + d['above'] + d['nan'] == d['total']; assert len(d['edges']) == len(d['counts']) + 1")
  if(NOT layout MATCHES "edges")
    string(APPEND check "; assert d['below'] == ${minus_inf} and d['above'] == ${plus_inf}, (d['below'], d['above'])")
  endif()
  execute_process(COMMAND ${PYTHON} -c "${check}" ${WORK}/large.json
                  RESULT_VARIABLE bad ERROR_VARIABLE err)
  if(NOT bad EQUAL 0)
    message(FATAL_ERROR "JSON check failed (${layout}): ${err}")
  endif()
endforeach()
