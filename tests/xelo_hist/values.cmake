# What the values read as, run through the tool: durations rounded once,
# the runtime's infinities under a decimal comma, records that lack a field
# and weights that are missing, the weighted mean with infinities, the
# percentiles of the JSON "time" object. Included from CMakeLists.txt
# (xelo_hist_case, dir and work).

# --- the "time" object: the percentiles asked for, under their own names -------
file(WRITE ${work}/four_dates.txt "2024-01-05\n2024-01-06\n2024-01-07\n2024-02-01\n")
xelo_hist_case(time_one_percentile STATUS 0 ARGS --bins 2 --percentiles 30 --format json
               ${work}/four_dates.txt WARN "reads as a date"
               STDOUT "\"finite_max\": \"2024-02-01T00:00:00Z\",\n    \"p30\": \"2024-01-05T21:36:00Z\"\n  }\n}\n$")
xelo_hist_case(time_percentile_names STATUS 0 ARGS --bins 2 --percentiles 10,20,30,40 --format json
               ${work}/four_dates.txt WARN "reads as a date"
               STDOUT "\"p10\": \"2024-01-05T07:12:00Z\",\n    \"p20\": \"2024-01-05T14:24:00Z\",\n    \"p30\": \"2024-01-05T21:36:00Z\",\n    \"p40\": \"2024-01-06T04:48:00Z\"\n  }\n}\n$")
xelo_hist_case(time_default_percentiles STATUS 0 ARGS --bins 2 --format json
               ${work}/four_dates.txt WARN "reads as a date"
               STDOUT "\"p50\": \"2024-01-06T12:00:00Z\",\n    \"p90\": \"2024-01-24T12:00:00Z\",\n    \"p99\": \"2024-01-31T06:00:00Z\"\n  }\n}\n$")

# --- durations: the decimal text in the unit, rounded once -------------------------
file(WRITE ${work}/seconds.txt "4.1s\n8.3s\n")
xelo_hist_case(durations_round_once STATUS 0 ARGS --unit ms --edges 0,4100,8300,9000 --format json
               ${work}/seconds.txt
               WARN "on an edge" STDOUT "\"counts\": \\[1, 1, 0\\],.*\"min\": 4100,.*\"max\": 8300,")
file(WRITE ${work}/minutes.txt "2.7s\n")
xelo_hist_case(durations_in_minutes STATUS 0 ARGS --unit min --format json ${work}/minutes.txt
               STDOUT "\"min\": 0.045,")

# --- the runtime's infinities under a decimal comma -------------------------------
file(WRITE ${work}/comma_inf.txt "1,#INF\n2,5\n-1,#INF\n1.#INF\n-1,#IND\n")
xelo_hist_case(decimal_comma_infinity STATUS 0 ARGS --decimal , --bins 1 --format json
               ${work}/comma_inf.txt
               STDOUT "\"counts\": \\[1\\],.*\"below\": 1,.*\"above\": 2,.*\"missing\": 1,.*\"total\": 5,.*\"finite_min\": 2.5,")
file(WRITE ${work}/comma_inf.csv "a;b\n1,#INF;1\n\"2,5\";2\n")
xelo_hist_case(decimal_comma_infinity_csv STATUS 0 ARGS --decimal , --column a --bins 1 --format json
               ${work}/comma_inf.csv WARN "semicolon-separated"
               STDOUT "\"above\": 1,.*\"total\": 2,.*\"finite_max\": 2.5,")

# --- records that lack a field: missing, with a note -------------------------------
# distro-info's shape: the trailing fields left out where they are not known.
# (--time: the first record has no eol-lts to tell the kind from.)
file(WRITE ${work}/distro.csv
     "version,codename,series,created,release,eol,eol-lts\n"
     "1.1,Buzz,buzz,1993-08-16,1996-06-17,1997-06-05\n"
     "2.0,Hamm,hamm,1996-06-17,1998-07-24,2000-03-09\n"
     "8,Jessie,jessie,2013-05-04,2015-04-25,2018-06-17,2020-06-30\n"
     "9,Stretch,stretch,2015-04-25,2017-06-17,2020-07-18,2022-06-30\n"
     "14,Forky,forky,2025-08-09\n")
foreach(how file pipe)
  if(how STREQUAL "pipe")
    set(via PIPE INPUT ${work}/distro.csv ARGS --column eol-lts --time --format json)
    set(name "<stdin>")
  else()
    set(via ARGS --column eol-lts --time --format json ${work}/distro.csv)
    set(name "distro.csv")
  endif()
  xelo_hist_case(short_records_missing_${how} STATUS 0 ${via}
                 WARN "note: [^\n]*${name}:2: 3 records lack the value's or the weight's field \\(the header has it\\), the first here; each counts as missing"
                 STDOUT "\"missing\": 3,\n  \"total\": 5,.*\"count\": 2,.*\"min\": \"2020-06-30T00:00:00Z\",\n    \"max\": \"2022-06-30T00:00:00Z\"")
endforeach()
# The weight's field missing: the record counts as missing with weight 1.
file(WRITE ${work}/short_weight.csv "x,w\n1,2\n3\n")
xelo_hist_case(short_weight_record STATUS 0 ARGS --column x --weight-column w --format json
               ${work}/short_weight.csv
               WARN "short_weight.csv:3: 1 record lacks"
               STDOUT "\"missing\": 1,\n  \"total\": 3,.*\"weights\": \"integer\"")
# Without a header the column may not exist: still an error.
file(WRITE ${work}/short_no_header.csv "1,2\n3\n")
xelo_hist_case(short_record_no_header STATUS 2 ARGS --csv --column 2 ${work}/short_no_header.csv
               STDERR "short_no_header.csv:2: expected at least 2 fields, found 1 in '3'")

# --- missing weights: missing with weight 1, the weights stay whole ----------------
# Stocks.csv's shape: rows of dates with no prices.
file(WRITE ${work}/no_prices.csv "Date,IBM,AAPL\n2024-01-02,3,10\n2024-01-03,,\n2024-01-04,NA,12\n2024-01-05,2,11\n")
xelo_hist_case(missing_weights STATUS 0 ARGS --column AAPL --weight-column IBM --format json
               ${work}/no_prices.csv WARN "comma-separated"
               STDOUT "\"missing\": 2,\n  \"total\": 7,.*\"mean\": 10.4,.*\"weights\": \"integer\"")

# --- the real weight of a missing value is on the missing row, not NaN's ----------
file(WRITE ${work}/real_missing.csv "x,w\nNA,0.5\nnan,0.25\n1,1\n")
xelo_hist_case(real_weight_of_missing STATUS 0 ARGS --column x --weight-column w --edges 0,2 --format json
               ${work}/real_missing.csv WARN "comma-separated"
               STDOUT "\"counts\": \\[1\\],.*\"nan\": 0.25,\n  \"missing\": 0.5,\n  \"total\": 1.75,")
# --closed left and a first edge of -inf: -inf is in the first bin, whatever
# its weight, as numpy counts it.
file(WRITE ${work}/minus_inf_real.txt "-inf 0.5\n0.5 1\n-inf 2\n")
xelo_hist_case(real_weight_minus_inf_closed_left STATUS 0 ARGS --weights --closed left --edges=-inf,0,1 --format json
               ${work}/minus_inf_real.txt
               STDOUT "\"counts\": \\[2.5, 1\\],\n  \"below\": 0,")

# --- the weighted mean keeps infinities; a negative variance has no std -----------
file(WRITE ${work}/mean_inf.txt "1 0.5\ninf 0.5\n3 1\n")
xelo_hist_case(real_weight_mean_inf STATUS 0 ARGS --weights --ascii ${work}/mean_inf.txt
               STDOUT "mean inf   std nan\n")
file(WRITE ${work}/negative_variance.txt "0 1\n10 -1\n5 0.5\n")
xelo_hist_case(real_weight_negative_variance STATUS 0 ARGS --weights --edges 0,20 --format json
               ${work}/negative_variance.txt WARN "on an edge"
               STDOUT "\"mean\": -15,.*\"std\": null,")

# --- calendar bins: the automatic layout of instants in months, weeks, years ---------
set(weekly "")
foreach(day 01 08 15 22 29)
  foreach(month 03 04 05 06 07 08 09 10 11 12)
    string(APPEND weekly "2023-${month}-${day}\n")
  endforeach()
endforeach()
string(APPEND weekly "2024-01-01\n2024-02-01\n2024-05-01\n2025-02-14\n")
file(WRITE ${work}/weekly.txt "${weekly}")
xelo_hist_case(calendar_bins STATUS 0 ARGS --format json ${work}/weekly.txt WARN "reads as a date"
               STDOUT "\"counts\": .21, 30, 2, 0, 1.,.*\"edges\": .\"2023-01-01T00:00:00Z\", \"2023-07-01T00:00:00Z\", \"2024-01-01T00:00:00Z\", \"2024-07-01T00:00:00Z\", \"2025-01-01T00:00:00Z\", \"2025-07-01T00:00:00Z\".,")
xelo_hist_case(calendar_bins_text STATUS 0 ARGS --ascii ${work}/weekly.txt WARN "reads as a date"
               STDOUT "^.2023-01-01, 2023-07-01.  21 .*\n.2023-07-01, 2024-01-01.  30 .*std 123 d\n")
# --bins N: exactly N equal bins, as before.
xelo_hist_case(calendar_not_with_bins STATUS 0 ARGS --bins 2 --format json ${work}/weekly.txt WARN "reads as a date"
               STDOUT "\"edges\": .\"2023-03-01T00:00:00Z\", \"2024-02-22T00:00:00Z\", \"2025-02-14T00:00:00Z\".,")
# The spread in the largest unit in which it is at least 1; JSON keeps seconds.
file(WRITE ${work}/clock.txt "10:00\n10:30\n11:45\n")
xelo_hist_case(spread_in_minutes STATUS 0 ARGS ${work}/clock.txt WARN "time of day"
               STDOUT "mean 10:45   std 44.16 min\n")
xelo_hist_case(spread_json_seconds STATUS 0 ARGS --format json ${work}/clock.txt WARN "time of day"
               STDOUT "\"std\": 2649.528259898354,")
file(WRITE ${work}/millis.txt "1s\n300s\n")
xelo_hist_case(spread_of_durations STATUS 0 ARGS --unit ms ${work}/millis.txt
               STDOUT "mean 150500   std 2.492 min\n")
file(WRITE ${work}/short_millis.txt "1ms\n3ms\n")
xelo_hist_case(spread_below_a_second STATUS 0 ARGS --unit ms ${work}/short_millis.txt
               STDOUT "std 1 ms\n")

# --- the command line and the first values -----------------------------------------
file(WRITE ${work}/quoted_decimal.csv "a,b\n\"1,5\",2\n")
xelo_hist_case(decimal_comma_named_column STATUS 0 ARGS --decimal , --csv --column a --format json
               ${work}/quoted_decimal.csv STDOUT "\"min\": 1.5,")
file(WRITE ${work}/trailing_colon.txt "2024-01-05T10:00+01:\n")
xelo_hist_case(offset_trailing_colon STATUS 2 ARGS --time ${work}/trailing_colon.txt
               STDERR "'2024-01-05T10:00\\+01:' is not an ISO 8601 date")
file(WRITE ${work}/offsets.txt "2024-01-05T10:00+01\n2024-01-05T10:00+0130\n2024-01-05T10:00-01:30\n")
xelo_hist_case(offset_forms STATUS 0 ARGS --time --format json ${work}/offsets.txt
               STDOUT "\"min\": \"2024-01-05T08:30:00Z\",\n    \"max\": \"2024-01-05T11:30:00Z\"")
xelo_hist_case(stats_without_edges STATUS 0 ARGS --stats --format json ${dir}/small.txt
               WARN "^xelo-hist: note: --stats has no effect without --edges or --range\n$"
               STDOUT "\"percentiles\": \"exact\"")
xelo_hist_case(weight_column_one_alone STATUS 2 ARGS --weight-column 1 ${dir}/small.txt
               STDERR "--weight-column 1: without --column the value is field 1 too; choose the value's field with --column")
# The kind comes from the column's first value present in the first records;
# a date after them all missing gets the --time hint.
file(WRITE ${work}/first_missing_date.csv "when\nNA\n2024-01-05\n")
xelo_hist_case(first_value_missing_reads_dates STATUS 0 ARGS --column when --format json ${work}/first_missing_date.csv
               WARN "instants" STDOUT "\"missing\": 1,.*\"kind\": \"instant\"")
string(REPEAT "NA\n" 17 all_missing)
file(WRITE ${work}/late_date.csv "when\n${all_missing}2024-01-05\n")
xelo_hist_case(first_value_missing_time_hint STATUS 2 ARGS --column when ${work}/late_date.csv
               STDERR ":19: '2024-01-05' is not a number \\(a date or time: --time reads the values as such\\)")

# --- whole weights past 2^32 - 1: counted exactly in 64 bits ------------------------
file(WRITE ${work}/past_32_bits.txt "1 5\n2 4294967295\n")
xelo_hist_case(weights_past_32_bits STATUS 0 ARGS --weights --edges 0,1.5,3 --format json
               ${work}/past_32_bits.txt
               STDOUT "\"counts\": .5, 4294967295.,.*\"total\": 4294967300,.*\"mean\": 1.9999999988358468,.*\"weights\": \"integer\"")
xelo_hist_case(weights_past_32_bits_kept STATUS 0 ARGS --weights --bins 2 --format json
               ${work}/past_32_bits.txt
               STDOUT "\"counts\": .5, 4294967295.,.*\"total\": 4294967300,.*\"mean\": 1.9999999988358468,.*\"p50\": 2,")
xelo_hist_case(weights_past_32_bits_pipe STATUS 0 PIPE INPUT ${work}/past_32_bits.txt
               ARGS --weights --edges 0,1.5,3 --format json
               STDOUT "\"counts\": .5, 4294967295.,.*\"total\": 4294967300,")
# One bin past 2^32: three weights of 2^32 - 1 in it.
file(WRITE ${work}/one_bin_past_32_bits.txt "1 4294967295\n1 4294967295\n1 4294967295\n3 2\n")
xelo_hist_case(bin_past_32_bits STATUS 0 ARGS --weights --edges 0,2,4 --format json
               ${work}/one_bin_past_32_bits.txt
               STDOUT "\"counts\": .12884901885, 2.,.*\"total\": 12884901887,")
# On one CPU the tool counts into one histogram of its own: the same.
find_program(XELO_TASKSET taskset)
if(XELO_TASKSET AND NOT CMAKE_CROSSCOMPILING)
  foreach(layout edges bins)
    if(layout STREQUAL "edges")
      set(how --edges|0,2,4)
    else()
      set(how --bins|2)
    endif()
    add_test(NAME xelo_hist.bin_past_32_bits_one_cpu_${layout}
             COMMAND ${XELO_TASKSET} -c 0 ${CMAKE_COMMAND} -DTOOL=${tool}
                     "-DARGS=--weights|${how}|--format|json|${work}/one_bin_past_32_bits.txt"
                     -DSTATUS=0 "-DSTDOUT=\"counts\": .12884901885, 2.,.*\"total\": 12884901887,.*\"mean\": 1.0000000003104408,"
                     -P ${dir}/run_case.cmake)
    set_tests_properties(xelo_hist.bin_past_32_bits_one_cpu_${layout} PROPERTIES FIXTURES_REQUIRED stage)
  endforeach()
endif()
