# What xelo-hist shows: the layout options and their refusals, the summary
# and its percentiles, CSV and JSON, the SVG chart. Included from
# CMakeLists.txt, where xelo_hist_case and ${dir} are defined.
target_sources(test_xelo_hist_units PRIVATE ${dir}/test_stats.cpp ${dir}/test_showing.cpp)

# --- layout options -----------------------------------------------------------
# --range with --bins: explicit (a, b] bins; a value equal to LO counts
# below, one above HI above.
xelo_hist_case(range_bins STATUS 0 ARGS --range 0:10 --bins 5 --ascii ${dir}/range.txt
               GOLDEN ${dir}/range_bins.out
               WARN "^xelo-hist: note: [0-9]+ values? lies? exactly on an edge")
# --range with --bin-width: steps of W from LO, the last bin ends at HI.
xelo_hist_case(range_bin_width STATUS 0 ARGS --range=0:10 --bin-width=3 --format csv ${dir}/range.txt
               GOLDEN ${dir}/range_width.csv
               WARN "^xelo-hist: note: [0-9]+ values? lies? exactly on an edge")
# --bin-width fitted: multiples of W around the data, the first bin closed
# (0 as its edge, never -0 or the double below).
xelo_hist_case(bin_width_fitted STATUS 0 ARGS --bin-width 2 --format json ${dir}/small.txt
               GOLDEN ${dir}/width_fitted.json)
xelo_hist_case(bin_width_on_the_minimum STATUS 0 ARGS --bin-width 1 --ascii ${dir}/small.txt
               GOLDEN ${dir}/small_ascii.out)
# --log: from the smallest positive value, in a closed first bin; zero and
# the negative value count below, and the summary says how many.
xelo_hist_case(log_bins_csv STATUS 0 ARGS --log --bins 3 --format csv ${dir}/log.txt
               GOLDEN ${dir}/log_bins.csv)
xelo_hist_case(log_auto STATUS 0 ARGS --log --ascii ${dir}/log.txt GOLDEN ${dir}/log_auto.out)

# --- layout refusals: status 2 ---------------------------------------------------
foreach(refusal
    "range_and_edges|--range 0:1 --edges 0,1|--range and --edges cannot be used together"
    "bin_width_and_bins|--bin-width 1 --bins 3|--bin-width and --bins cannot be used together"
    "bin_width_and_edges|--bin-width 1 --edges 0,1|--bin-width and --edges cannot"
    "range_alone|--range 0:1|--range needs --bins N or --bin-width W"
    "log_and_edges|--log --edges 1,2|--log and --edges cannot"
    "log_and_range|--log --range 1:2 --bins 2|--log and --range cannot"
    "log_and_bin_width|--log --bin-width 2|--log and --bin-width cannot"
    "range_reversed|--range 5:1 --bins 2|--range '5:1': LO must be below HI"
    "range_no_colon|--range 5 --bins 2|--range '5': the range must read LO:HI"
    "range_not_a_number|--range a:1 --bins 2|--range 'a:1': 'a' is not a number"
    "range_infinite|--range 0:inf --bins 2|--range '0:inf': 'inf' is not a finite number"
    "range_too_narrow|--range 1:1.0000000000000002 --bins 3|too narrow for 3 bins"
    "range_width_too_many|--range 0:1 --bin-width 1e-9|more than 10000 bins"
    "bin_width_zero|--bin-width 0|--bin-width '0': the width must be a finite number above 0"
    "bin_width_negative|--bin-width=-1|--bin-width '-1'"
    "bin_width_nan|--bin-width nan|--bin-width 'nan'"
    "svg_stdout_and_format|--svg - --format csv|--svg - writes the SVG to standard output"
    "log_y_without_svg|--log-y|--log-y sets the SVG chart: it needs --svg FILE"
    "title_without_svg|--title T|--title sets the SVG chart"
    "conflicts_at_once|--log --range 1:1e9|--log and --range cannot be used together\nxelo-hist: --range needs --bins"
    "near_miss|--colum 2|unknown option '--colum'; did you mean --column\\?"
    "percentile_out_of_range|--percentiles 50,100.5|--percentiles '50,100.5': '100.5' is not from 0 to 100")
  string(REPLACE "|" ";" r "${refusal}")
  list(GET r 0 name)
  list(GET r 1 args)
  list(GET r 2 message)
  separate_arguments(args)
  xelo_hist_case(refuse_${name} STATUS 2 ARGS ${args} ${dir}/small.txt STDERR "${message}")
endforeach()
# An option at the end without its value, long or short.
xelo_hist_case(refuse_no_value STATUS 2 ARGS ${dir}/small.txt --bins
               STDERR "^xelo-hist: --bins needs a value \\(see --help\\)\n$")
xelo_hist_case(refuse_no_value_short STATUS 2 ARGS ${dir}/small.txt -c
               STDERR "^xelo-hist: --column needs a value")
# Known only once the data is read: the data's range in bins of W.
xelo_hist_case(bin_width_too_many_for_the_data STATUS 2 ARGS --bin-width 1e-6 ${dir}/timestamps.txt
               STDERR "--bin-width 1e-06: the data's range 1703350000.25 to 1703350009.75 needs more than 10000 bins")

# --- the summary ---------------------------------------------------------------------
# Estimates within the bins; ranks outside them are null in JSON and read
# '< first' / '> last' in text.
xelo_hist_case(estimated_json STATUS 0 ARGS --format json --range 3:4 --bins 1 ${dir}/small.txt
               STDOUT "\"p50\": null,\n  \"p90\": 3.975,\n  \"p99\": null,\n  \"percentiles\": \"estimated\""
               WARN "^xelo-hist: note: [0-9]+ values? lies? exactly on an edge")
xelo_hist_case(estimated_text STATUS 0 ARGS --ascii --range 3:4 --bins 1 ${dir}/small.txt
               STDOUT "\np50 < 3   p90 3.975   p99 > 4   \\(estimated within the bins\\)\n$"
               WARN "^xelo-hist: note: [0-9]+ values? lies? exactly on an edge")
# --stats keeps the sample: exact percentiles with explicit edges too.
xelo_hist_case(stats_exact STATUS 0 ARGS --ascii --edges 0,1,2,3,4,5 --stats ${dir}/small.txt
               STDOUT "\nmin 1   max 5   mean 3.182   std 1.113\np50 3   p90 4   p99 4.9   \\(exact, numpy's linear method\\)\n$"
               WARN "^xelo-hist: note: [0-9]+ values? lies? exactly on an edge")
xelo_hist_case(stats_exact_json STATUS 0 ARGS --format json --range 0:5 --bins 5 --stats ${dir}/small.txt
               STDOUT "\"p99\": 4.9,\n  \"percentiles\": \"exact\""
               WARN "^xelo-hist: note: [0-9]+ values? lies? exactly on an edge")
# With weights: the inverted CDF of the weights.
xelo_hist_case(weighted_exact STATUS 0 ARGS --ascii --weights --bins 2 ${dir}/weighted.txt
               STDOUT "\np50 -1   p90 1   p99 1.5   \\(exact, inverted CDF of the weights\\)\n$")
# Whole weights out of range, counted as they come: the weights below and
# above, the last value's weight 0.
xelo_hist_case(weighted_outside STATUS 0 ARGS --format json --weights --range 0:1 --bins 2
                                              ${dir}/weighted.txt
               STDOUT "\"counts\": \\[3, 2\\],\n  \"below\": 7,\n  \"above\": 1,"
               WARN "^xelo-hist: note: 3 values lie exactly on an edge")
# Timestamps: the integer part in full, never 1.70335e+09.
xelo_hist_case(timestamps STATUS 0 ARGS --ascii --bins 3 ${dir}/timestamps.txt
               STDOUT "\\[1703350000, 1703350003\\].*\nmin 1703350000   max 1703350010   mean 1703350004   std 3.735\n")
# Edges of seq 1 1000000 in fixed notation.
xelo_hist_case(fixed_edges STATUS 0 ARGS --ascii --range 0:1000000 --bins 100 ${dir}/timestamps.txt
               STDOUT "\n\\(980000, 990000\\]  ")

# --- SVG --------------------------------------------------------------------------
# --svg -: standard output carries the SVG alone.
xelo_hist_case(svg_stdout STATUS 0 ARGS --svg - --bins 3 ${dir}/small.txt
               STDOUT "^<\\?xml .*<title>\\[1, 2.333\\]: 3</title>.*</svg>\n$")
xelo_hist_case(svg_titles STATUS 0 ARGS --svg - --title T&T --xlabel ms --ylabel requests --log-y
                                          --bins 3 ${dir}/small.txt
               STDOUT ">T&amp;T</text>.*>ms</text>.*>requests</text>")

# The column's name titles the chart and its value axis: by --column NAME,
# or the header's name of --column N.
xelo_hist_case(svg_column_name STATUS 0 ARGS --svg - --csv --column weight ${dir}/columns.csv
               STDOUT ">Histogram of weight</text>.*>weight</text>")
xelo_hist_case(svg_header_name STATUS 0 ARGS --svg - --csv --header --column 2 ${dir}/columns.csv
               STDOUT ">Histogram of value</text>")
xelo_hist_case(svg_density_axis STATUS 0 ARGS --svg - --density --bins 2 ${dir}/small.txt
               STDOUT ">density</text>")
xelo_hist_case(short_options STATUS 0 ARGS -b 4 --ascii -f csv ${dir}/small.txt
               GOLDEN ${dir}/small_bins.csv)
xelo_hist_case(percentiles_json STATUS 0 ARGS -f json --percentiles 50,95,99.9 ${dir}/small.txt
               STDOUT "\"p50\": 3,\n  \"p95\": 4.5,\n  \"p99.9\": 4.990000000000002,\n  \"percentiles\"")
xelo_hist_case(help_short STATUS 0 ARGS -h GOLDEN ${PROJECT_SOURCE_DIR}/tools/xelo-hist/core/help.txt)
xelo_hist_case(help_all STATUS 0 ARGS --help-all GOLDEN ${PROJECT_SOURCE_DIR}/tools/xelo-hist/core/help_all.txt)

if(NOT CMAKE_CROSSCOMPILING)
  find_package(Python3 COMPONENTS Interpreter)
  # Every text of a dozen awkward charts measured by headless Chromium: no
  # overlap, nothing outside the view box. Skipped without Chromium.
  find_program(XELO_CHROMIUM NAMES chromium chromium-browser)
  if(Python3_Interpreter_FOUND)
    add_test(NAME xelo_hist.svg_text_boxes
             COMMAND ${Python3_EXECUTABLE} ${dir}/svg_boxes.py ${tool} ${work}/boxes
                     "${XELO_CHROMIUM}")
    set_tests_properties(xelo_hist.svg_text_boxes PROPERTIES
                         FIXTURES_REQUIRED stage TIMEOUT 180 SKIP_RETURN_CODE 77)
  endif()
  # On a terminal (script(1) gives the tool one): the chart fits COLUMNS,
  # and --width still wins.
  find_program(XELO_SCRIPT script)
  if(XELO_SCRIPT AND Python3_Interpreter_FOUND)
    add_test(NAME xelo_hist.terminal_width
             COMMAND ${Python3_EXECUTABLE} ${dir}/terminal_width.py ${tool} ${XELO_SCRIPT}
                     ${PROJECT_SOURCE_DIR}/examples/data/mixture.txt)
    set_tests_properties(xelo_hist.terminal_width PROPERTIES FIXTURES_REQUIRED stage TIMEOUT 60)
  endif()
endif()

# --- the shell examples of the README and docs/ print what they show -----------
# In a copy of examples/data, with the staged tool first on PATH. When the
# tool's output changes on purpose: cmake --build <build> --target readme-bless.
if(NOT CMAKE_CROSSCOMPILING AND Python3_Interpreter_FOUND AND NOT WIN32)
  file(GLOB doc_pages ${PROJECT_SOURCE_DIR}/docs/*.md)
  add_test(NAME readme.runs_shell_examples
           COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/readme_examples.py
                   ${XELO_STAGE}/${CMAKE_INSTALL_BINDIR} ${PROJECT_SOURCE_DIR}/examples/data
                   ${PROJECT_SOURCE_DIR}/README.md ${doc_pages})
  set_tests_properties(readme.runs_shell_examples PROPERTIES FIXTURES_REQUIRED stage TIMEOUT 120)
endif()

# --- the manual page: generated in native builds, installed beside the tool --
if(NOT CMAKE_CROSSCOMPILING AND XELO_HELP2MAN AND Python3_Interpreter_FOUND)
  add_test(NAME xelo_hist.manual_page
           COMMAND ${Python3_EXECUTABLE} ${dir}/manual_page.py
                   ${XELO_STAGE}/${CMAKE_INSTALL_MANDIR}/man1/xelo-hist.1.gz)
  set_tests_properties(xelo_hist.manual_page PROPERTIES FIXTURES_REQUIRED stage)
endif()
