# Runs the fuzzer for SECONDS from a fresh copy of the seed corpus in WORK.
file(REMOVE_RECURSE ${WORK})
file(COPY ${SEEDS}/ DESTINATION ${WORK})
execute_process(
  COMMAND ${FUZZER} -max_total_time=${SECONDS} -print_final_stats=1
          -max_len=4096 -timeout=10 -rss_limit_mb=4096 ${WORK}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "fuzzer finding (exit ${rc}); see the crash file above")
endif()
