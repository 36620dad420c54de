# xelo-hist on comma files, dates and times, and real weights: the delimiter
# found from the first line (a file and a pipe alike), the hints that name
# the option to use, --decimal and --thousands, instants, times of day and
# durations, and weights that are any real number. Included from
# CMakeLists.txt (xelo_hist_case, dir and work).
set(forms ${dir}/forms)

# --- the delimiter from the first line -------------------------------------------
foreach(how file pipe)
  if(how STREQUAL "pipe")
    set(via PIPE INPUT ${forms}/stocks.csv ARGS --column AAPL --format json)
  else()
    set(via ARGS --column AAPL --format json ${forms}/stocks.csv)
  endif()
  xelo_hist_case(sniff_comma_${how} STATUS 0 ${via}
                 STDOUT "\"total\": 4,.*\"min\": 29.9,.*\"max\": 32.5,"
                 WARN "note: .*(stocks.csv|<stdin>): comma-separated, header \\(Date, IBM, AAPL, Adj. Close\\), column 3 'AAPL', numbers\n$")
endforeach()
xelo_hist_case(sniff_tab STATUS 0 ARGS --column value --format json ${forms}/tabs.tsv
               STDOUT "\"total\": 2,.*\"min\": 1.5," WARN "tabs.tsv: tab-separated, header \\(name, value\\), column 2 'value', numbers")
# Several columns and no --column: their names, never every field counted.
xelo_hist_case(sniff_several_columns STATUS 2 ARGS ${forms}/stocks.csv
               STDERR "4 columns \\('Date', 'IBM', 'AAPL', 'Adj. Close'\\); choose one with --column NAME")
xelo_hist_case(sniff_decimal_comma STATUS 2 ARGS ${forms}/european.csv
               STDERR "semicolon-separated input with 3 columns.*add --decimal ,")
# --csv or --delimiter: nothing is found, a header of words is refused as data.
xelo_hist_case(sniff_not_when_told STATUS 2 ARGS --delimiter "\t" ${forms}/stocks.csv
               STDERR "'Date,IBM,AAPL,Adj. Close' is not a number .*--csv reads it as CSV")
xelo_hist_case(header_holds_commas STATUS 2 ARGS --column a ${forms}/blank_csv.csv
               STDERR "no column named 'a' .*--csv reads it as CSV")
xelo_hist_case(short_first_line STATUS 2 ARGS --column 5 ${forms}/ls_l.txt
               STDERR "ls_l.txt:1: expected at least 5 fields, found 2 in 'total 579872' \\(if the first line is not data, --skip-bad skips it")
xelo_hist_case(short_first_line_skipped STATUS 0 ARGS --column 5 --skip-bad --format json ${forms}/ls_l.txt
               STDOUT "\"total\": 3,.*\"max\": 1234567," WARN "skipped 1 bad line \\(line 1\\)")

# A first record open past the first chunk of a pipe: nothing of it skipped
# (its second field is text over numbers, which --no-header reads as data).
string(REPEAT "a line of text inside one quoted cell, with its line end\n" 3000 cell)
file(WRITE ${work}/open_first_cell.csv "1,\"${cell}\"\n2,3\n")
xelo_hist_case(open_first_record_pipe STATUS 0 PIPE INPUT ${work}/open_first_cell.csv
               ARGS --csv --no-header --column 1 --edges 0,5 --format json
               STDOUT "\"counts\": .2.,.*\"total\": 2,")
xelo_hist_case(open_first_record_sniffed STATUS 0 PIPE INPUT ${work}/open_first_cell.csv
               ARGS --no-header --column 1 --edges 0,5 --format json WARN "comma-separated"
               STDOUT "\"counts\": .2.,.*\"total\": 2,")

# --- one reading decision, from the first records, for every source ----------------
# Column names that are numbers make a header; --column-name picks by any name.
file(WRITE ${work}/years.csv "country,2019,2020\nA,10,20\nB,11,21\nC,12,22\n")
xelo_hist_case(header_of_years STATUS 0 ARGS --column 2 --format json ${work}/years.csv
               WARN "note: .*years.csv: comma-separated, header \\(country, 2019, 2020\\), column 2 '2019', numbers\n$"
               STDOUT "\"total\": 3,.*\"max\": 12,")
xelo_hist_case(column_name_of_digits STATUS 0 ARGS --column-name 2020 --format json ${work}/years.csv
               WARN "note: " STDOUT "\"total\": 3,.*\"max\": 22,")
xelo_hist_case(quiet_no_note STATUS 0 ARGS --quiet --column 2 --format json ${work}/years.csv
               STDOUT "\"total\": 3,")
file(WRITE ${work}/ambiguous.csv "abc,1\nab,2\na,3\n")
xelo_hist_case(header_or_not STATUS 2 ARGS --column 2 ${work}/ambiguous.csv
               STDERR "ambiguous.csv: cannot tell whether the first line 'abc,1' is a header or data: use --header or --no-header")
xelo_hist_case(header_or_not_told STATUS 0 ARGS --column 2 --no-header --format json ${work}/ambiguous.csv
               WARN "comma-separated, no header"
               STDOUT "\"total\": 3,")
# A log's date and time of day are one instant with --column 1.
file(WRITE ${work}/python.log "2024-03-30 22:00:08,618 INFO request done in 22.7ms\n2024-03-30 23:59:59,001 INFO ok\n")
xelo_hist_case(log_instant_column_1 STATUS 0 ARGS --column 1 --format json ${work}/python.log
               WARN "fields 1 and 2 joined"
               STDOUT "\"min\": 1711836008.618,.*\"max\": 1711843199.001,")
xelo_hist_case(log_without_column STATUS 2 ARGS ${work}/python.log
               STDERR "python.log: blank-separated lines that start with an instant .*--column 1 reads the instant")
# A later input reads as the first, or the run stops naming it.
file(WRITE ${work}/nums.txt "5\n6\n")
file(WRITE ${work}/dates.txt "2024-01-05\n2024-01-06\n")
xelo_hist_case(numbers_then_dates STATUS 2 ARGS ${work}/nums.txt ${work}/dates.txt
               STDERR "dates.txt: reads as blank-separated, no header, instants, where .*nums.txt reads as blank-separated, no header, numbers")
# A blank-separated table is refused as a comma one is.
file(WRITE ${work}/powers.txt "1 1 1\n2 4 8\n3 9 27\n")
xelo_hist_case(blank_table STATUS 2 ARGS ${work}/powers.txt
               STDERR "blank-separated input with 3 columns; choose one with --column N \\(1 to 3\\), for example --column 2")
# More than a chunk of comments between the header and the data: a pipe and
# a .gz decide as the file does.
string(REPEAT "# a comment line between the header and the data, one of many\n" 3000 between)
file(WRITE ${work}/header_comments.csv "when,n\n${between}2024-01-05,1\n2024-01-06,2\n")
file(WRITE ${work}/header_blanks.csv "a,b\n${between}1,2\n3,4\n")
find_program(XELO_GZIP_FOR_TESTS gzip)
set(hows file pipe)
if(XELO_GZIP_FOR_TESTS)
  execute_process(COMMAND ${XELO_GZIP_FOR_TESTS} -kf ${work}/header_comments.csv ${work}/header_blanks.csv)
  list(APPEND hows gz)
endif()
foreach(how IN LISTS hows)
  set(cmt ${work}/header_comments.csv)
  set(blk ${work}/header_blanks.csv)
  set(pipe)
  if(how STREQUAL "pipe")
    set(pipe PIPE INPUT)
  elseif(how STREQUAL "gz")
    set(cmt ${cmt}.gz)
    set(blk ${blk}.gz)
  endif()
  xelo_hist_case(late_data_kind_${how} STATUS 0 ARGS --column when --format json ${pipe} ${cmt}
                 WARN "instants" STDOUT "\"total\": 2,.*\"kind\": \"instant\"")
  xelo_hist_case(late_data_columns_${how} STATUS 2 ARGS --header ${pipe} ${blk}
                 STDERR "input with 2 columns \\('a', 'b'\\)")
endforeach()

# --- decimal commas and thousands -------------------------------------------------
xelo_hist_case(decimal_comma STATUS 0 ARGS --column a --decimal , --format json ${forms}/european.csv
               WARN "note: " STDOUT "\"min\": 0.2425,.*\"max\": 1036.8,")
xelo_hist_case(decimal_comma_hint STATUS 2 ARGS --column a ${forms}/european.csv
               STDERR "'0,2425' is not a number \\(--decimal , reads a decimal comma\\)")
xelo_hist_case(thousands STATUS 0 ARGS --column Volume --thousands , --format json ${forms}/thousands.csv
               WARN "note: " STDOUT "\"min\": 1036.8,.*\"max\": 12345,")
xelo_hist_case(thousands_hint STATUS 2 ARGS --column Volume ${forms}/thousands.csv
               STDERR "'1,036.80' is not a number \\(--thousands , reads")
xelo_hist_case(thousands_unquoted STATUS 2 ARGS --column b --thousands , ${forms}/thousands_unquoted.csv
               STDERR "expected 2 fields as in the header, found 3")
# Commas that --thousands or --decimal puts inside the numbers do not make
# CSV, and a line of semicolons stays ';' CSV whatever its commas.
file(WRITE ${work}/thousands_plain.txt "1,036.80\n2,000\n")
xelo_hist_case(thousands_not_csv STATUS 0 ARGS --thousands , --format json ${work}/thousands_plain.txt
               STDOUT "\"min\": 1036.8,.*\"max\": 2000,")
file(WRITE ${work}/semicolons_no_header.csv "0,5;1,25\n2,5;3\n")
xelo_hist_case(decimal_comma_semicolons STATUS 0 ARGS --decimal , --column 2 --format json ${work}/semicolons_no_header.csv
               WARN "semicolon-separated" STDOUT "\"min\": 1.25,.*\"max\": 3,")
# The commas of a ';' file are decimal commas: no word of --csv.
file(WRITE ${work}/semicolons_header.csv "a;b\n1,5;2,5\n")
xelo_hist_case(semicolons_hint STATUS 2 ARGS --column b ${work}/semicolons_header.csv
               STDERR "'2,5' is not a number \\(--decimal , reads a decimal comma\\)\n")
file(WRITE ${work}/decimal_comma_bad.txt "1,5 2,5x\n")
xelo_hist_case(decimal_comma_no_csv_hint STATUS 2 ARGS --decimal , ${work}/decimal_comma_bad.txt
               STDERR "'2,5x' is not a number\n")
xelo_hist_case(thousands_blank STATUS 2 ARGS --thousands " " ${dir}/small.txt
               STDERR "a blank is no thousands separator")
xelo_hist_case(thousands_is_decimal STATUS 2 ARGS --thousands . ${dir}/small.txt
               STDERR "the same character as the decimal mark")
xelo_hist_case(decimal_other STATUS 2 ARGS --decimal : ${dir}/small.txt
               STDERR "the decimal mark must be ',' or '.'")
xelo_hist_case(decimal_comma_csv_every_field STATUS 2 ARGS --csv --decimal , ${dir}/small.txt
               STDERR "--decimal , with ',' as the delimiter needs --column")

# --- dates and times ---------------------------------------------------------------
xelo_hist_case(dates_text STATUS 0 ARGS --column Date --bins 2 --ascii ${forms}/stocks.csv
               STDOUT "\\[1990-01-02, 1990-02-07\\]  3.*min 1990-01-02   max 1990-03-15.*times in UTC \\(4 values without an offset taken as UTC\\)"
               WARN "'1990-01-02' reads as a date")
xelo_hist_case(dates_json STATUS 0 ARGS --column when --edges 1704412800,1704456000,1704499200 --format json ${forms}/instants.csv
               WARN "note: " STDOUT "\"counts\": \\[2, 2\\],.*\"min\": 1704448800,.*\"time\": {.*\"kind\": \"instant\",.*\"naive\": 2,.*\"edges\": \\[\"2024-01-05T00:00:00Z\", \"2024-01-05T12:00:00Z\", \"2024-01-06T00:00:00Z\"\\],.*\"min\": \"2024-01-05T10:00:00Z\",.*\"max\": \"2024-01-06T00:00:00Z\",.*\"p50\": ")
xelo_hist_case(dates_csv STATUS 0 ARGS --column when --edges 1704412800,1704456000 --format csv ${forms}/instants.csv
               WARN "note: " STDOUT "^lower,upper,count,kind,lower_time,upper_time\n1704412800,1704456000,2,bin,2024-01-05T00:00:00Z,2024-01-05T12:00:00Z\n-inf,1704412800,0,below,,2024-01-05T00:00:00Z\n")
# A date, one space and a time are one instant where every field is a value.
file(WRITE ${work}/instants_blank.txt "2024-01-05 10:00:00.123\n2024-01-05 11:00:00\n")
foreach(how auto forced)
  if(how STREQUAL "forced")
    set(forced --time)
  else()
    set(forced)
  endif()
  xelo_hist_case(instants_with_a_space_${how} STATUS 0 ARGS ${forced} --format json ${work}/instants_blank.txt
                 WARN "note: |^$" STDOUT "\"total\": 2,.*\"min\": 1704448800.123,.*\"max\": 1704452400,")
endforeach()
file(WRITE ${work}/instants_blank_weighted.txt "2024-01-05 10:00:00 2\n2024-01-05 11:00:00+01:00 0.5\n")
xelo_hist_case(instants_with_a_space_weighted STATUS 0 ARGS --weights --format json ${work}/instants_blank_weighted.txt
               WARN "note: " STDOUT "\"total\": 2.5,.*\"min\": 1704448800,.*\"max\": 1704448800,")
# With a column number the fields stay as the blanks cut them.
xelo_hist_case(instants_with_a_space_column STATUS 0 ARGS --column 2 --format json ${work}/instants_blank.txt
               WARN "note: " STDOUT "\"min\": 36000.123,.*\"kind\": \"time_of_day\"")
# The SVG's footer names the outer edges as the chart does: dates, clock times.
xelo_hist_case(dates_svg_footer STATUS 0 ARGS --column Date --bins 2 --svg - ${forms}/stocks.csv
               WARN "note: " STDOUT ">below 1990-01-02: 0<.*>above 1990-03-15: 0<")
xelo_hist_case(times_svg_footer STATUS 0 ARGS --column 2 --svg - ${forms}/app_log.txt
               WARN "note: " STDOUT ">below 14:30: 0<")
# The automatic layout of times steps by round times: half hours here.
xelo_hist_case(times_auto_round_steps STATUS 0 ARGS --column 2 --ascii ${forms}/app_log.txt
               WARN "note: " STDOUT "^.14:30, 15:00.  3  #+\n.15:00, 15:30.  1 ")
xelo_hist_case(time_forced STATUS 2 ARGS --time ${dir}/small.txt
               STDERR "small.txt:[0-9]+: '1' is not an ISO 8601 date")
xelo_hist_case(times_of_day STATUS 0 ARGS --column 2 --format json ${forms}/app_log.txt
               STDOUT "\"min\": 52585.123,.*\"kind\": \"time_of_day\",.*\"min\": \"14:36:25.123\","
               WARN "'14:36:25,123' reads as a time of day")
xelo_hist_case(durations STATUS 0 ARGS --unit ms --format json ${forms}/durations.txt
               STDOUT "\"min\": 0.25,.*\"max\": 180000,")
xelo_hist_case(durations_hint STATUS 2 ARGS ${forms}/durations.txt
               STDERR "'12ms' is not a number \\(a number with the unit 'ms'; --unit ms reads")
xelo_hist_case(unit_m STATUS 2 ARGS --unit m ${forms}/durations.txt STDERR "--unit 'm' is ambiguous")
xelo_hist_case(time_and_unit STATUS 2 ARGS --time --unit s ${forms}/durations.txt
               STDERR "--time and --unit cannot be used together")

# --- real weights --------------------------------------------------------------------
xelo_hist_case(real_weights_json STATUS 0 ARGS --weights --edges 0,2,4 --format json ${dir}/real_weights.txt
               STDOUT "\"counts\": \\[2.5, null\\],.*\"nan\": 1.5,.*\"total\": null,.*\"mean\": null,.*\"p50\": null,.*\"percentiles\": \"none\",.*\"weights\": \"real\"")
xelo_hist_case(real_weight_negative STATUS 0 ARGS --weights --edges 0,1,2 --format csv ${dir}/real_weight_negative.txt
               WARN "on an edge" STDOUT "^lower,upper,count,kind\n0,1,2,bin\n1,2,-1,bin\n")
xelo_hist_case(real_weight_fraction STATUS 0 ARGS --weights --edges 0,1,2 --format json ${dir}/real_weight_fraction.txt
               STDOUT "\"counts\": \\[2.5, 0\\],.*\"weights\": \"real\"")
xelo_hist_case(real_weight_large STATUS 0 ARGS --weights --edges 0,1,2 --format json ${dir}/real_weight_large.txt
               STDOUT "\"counts\": \\[4294967296, 0\\],.*\"weights\": \"real\"")
xelo_hist_case(real_weight_column STATUS 0 ARGS --column IBM --weight-column "Adj. Close" --ascii ${forms}/stocks.csv
               WARN "note: " STDOUT "101, 102.  62.25  #+\n.*total 120.29   count 120.29.*mean 100.9   std 0.9541\n.*p50 101.5 ")
# numpy's histogram([1, 2, 3], [1, 2, 3], weights=[0.5, 1.5, 2]).
xelo_hist_case(real_weights_closed_left STATUS 0 ARGS --weights --edges 1,2,3 --closed left --format json ${dir}/real_weights_left.txt
               STDOUT "\"counts\": .0.5, 3.5.,.*\"closed\": \"left\",.*\"weights\": \"real\"")
xelo_hist_case(whole_weights_say_so STATUS 0 ARGS --weights --edges 0,1,2 --format json ${dir}/weighted.txt
               WARN "on an edge" STDOUT "\"weights\": \"integer\"")
xelo_hist_case(no_weights_say_so STATUS 0 ARGS --format json ${dir}/small.txt
               STDOUT "\"weights\": \"none\"")

# --- beside pandas and numpy; the same bits for every thread count and a pipe -------
find_program(XELO_DEBIAN_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(XELO_TASKSET taskset)
if(XELO_DEBIAN_PYTHON AND NOT CMAKE_CROSSCOMPILING)
  add_test(NAME xelo_hist.forms_like_pandas
           COMMAND ${XELO_DEBIAN_PYTHON} ${dir}/forms_pandas.py ${tool} ${work}/forms_pandas)
  set_tests_properties(xelo_hist.forms_like_pandas PROPERTIES
                       FIXTURES_REQUIRED stage SKIP_RETURN_CODE 77 TIMEOUT 120)
  # One reading from a file, a pipe in pieces, a .gz and one CPU, and
  # pandas' values (the page's core joins in the web build: web.differential).
  add_test(NAME xelo_hist.differential
           COMMAND ${XELO_DEBIAN_PYTHON} ${dir}/differential.py ${tool} ${dir} ${work}/differential)
  set_tests_properties(xelo_hist.differential PROPERTIES
                       FIXTURES_REQUIRED stage SKIP_RETURN_CODE 77 TIMEOUT 240)
endif()
