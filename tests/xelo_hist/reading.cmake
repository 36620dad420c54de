# xelo-hist reading real files: RFC 4180 CSV, headers and comments, missing
# values, bad lines, several inputs, gzip, binary files and the hints of the
# messages. Included from CMakeLists.txt (xelo_hist_case, dir and work).

# Generated inputs: more comments than one 128 KiB chunk holds above the
# header, so that the header is only in a later chunk.
string(REPEAT "# a comment line, one of many before the header\n" 4000 comments)
file(WRITE ${work}/late_header.csv "${comments}value\n1\n2\n3\n")

# --- RFC 4180 CSV ---------------------------------------------------------------
# A quoted field holds the delimiter: the columns stay in place.
xelo_hist_case(csv_quoted_delimiter STATUS 0
               ARGS --delimiter , --column 3 --header --edges 0,50,100 --format json
                    ${dir}/quoted.csv
               STDOUT "\"counts\": \\[1, 2\\],.*\"total\": 3,")
xelo_hist_case(csv_short_form STATUS 0
               ARGS --csv --column 3 --header --edges 0,50,100 --format json ${dir}/quoted.csv
               STDOUT "\"counts\": \\[1, 2\\],")
# Quoted line breaks, doubled quotes, blanks around a quoted field, and a
# quoted number; from a file and from a pipe.
foreach(how file pipe)
  if(how STREQUAL "pipe")
    set(via PIPE INPUT ${dir}/quoted_lines.csv ARGS --csv --column value --format json)
  else()
    set(via ARGS --csv --column value --format json ${dir}/quoted_lines.csv)
  endif()
  xelo_hist_case(csv_quoted_lines_${how} STATUS 0 ${via}
                 STDOUT "\"total\": 3,.*\"min\": 1.5,.*\"max\": 3.5,")
endforeach()
xelo_hist_case(csv_unterminated STATUS 2 ARGS --csv --header ${dir}/unterminated.csv
               STDERR "unterminated.csv:2: a quoted field has no closing quote")
xelo_hist_case(csv_and_delimiter STATUS 2 ARGS --csv --delimiter ";" ${dir}/quoted.csv
               STDERR "--csv and --delimiter cannot be used together")

# --- columns by name, headers and comments ------------------------------------------
xelo_hist_case(column_name STATUS 0 ARGS --csv --column b --format json ${dir}/quoted.csv
               STDOUT "\"total\": 3,.*\"min\": 40,")
xelo_hist_case(column_name_missing STATUS 2 ARGS --csv --column c ${dir}/quoted.csv
               STDERR "quoted.csv: no column named 'c' in the header 'name,a,b'")
xelo_hist_case(weight_column_name STATUS 0
               ARGS --csv --column a --weight-column b --format json ${dir}/quoted.csv
               STDOUT "\"total\": 180,")
# A comment above the header keeps working; a header that starts with '#'
# needs --comment ''.
xelo_hist_case(comment_above_header STATUS 0 ARGS --csv --column value --format json
                    ${dir}/source_comment.csv
               STDOUT "\"total\": 2,")
xelo_hist_case(comment_off STATUS 0 ARGS --csv --comment <empty> --column value --format json
                    ${dir}/hash_header.csv
               STDOUT "\"total\": 2,.*\"min\": 10,")
xelo_hist_case(header_reads_as_numbers STATUS 0 ARGS --csv --header --column 2 --format json
                    ${dir}/hash_header.csv
               STDOUT "\"total\": 1,"
               WARN "hash_header.csv: the header '1,10' reads as numbers.*--comment ''")
xelo_hist_case(comment_other_char STATUS 0 ARGS --comment=% --format json
                    ${dir}/comment_pct.txt
               STDOUT "\"total\": 2,.*\"max\": 2,")
# On standard input the header is found after a first chunk of comments.
xelo_hist_case(late_header_pipe STATUS 0 ARGS --header --format json PIPE
               INPUT ${work}/late_header.csv STDOUT "\"total\": 3,.*\"min\": 1,")
xelo_hist_case(late_header_file STATUS 0 ARGS --column value --format json
                    ${work}/late_header.csv
               STDOUT "\"total\": 3,")

# --- missing values and --na -------------------------------------------------------------
# Empty fields (quoted too) and pandas' NA strings are missing; nan stays
# NaN; a blank line is no record at all.
xelo_hist_case(missing_values STATUS 0 ARGS --csv --header --format json ${dir}/missing.csv
               STDOUT "\"nan\": 1,\n  \"missing\": 8,\n  \"total\": 11,.*\"min\": 1,.*\"max\": 2,.*\"mean\": 1.5")
xelo_hist_case(missing_row STATUS 0 ARGS --csv --header --edges 0,5 --ascii ${dir}/missing.csv
               STDOUT "\nNaN +1[^\n]*\nmissing +8")
# '#N/A' at a field's start is a missing value, not a comment.
xelo_hist_case(missing_before_comment STATUS 0 ARGS --csv --column 2 --format json
                    ${dir}/missing_first.csv
               STDOUT "\"missing\": 2,")
xelo_hist_case(na_replaces_the_set STATUS 0 ARGS --na "?, missing" --format json
                    ${dir}/na_custom.txt
               STDOUT "\"missing\": 2,\n  \"total\": 4,")
xelo_hist_case(na_replaced_default_is_bad STATUS 2 ARGS --na "?" ${dir}/missing.csv --header --csv
               STDERR "missing.csv:4: 'NA' is not a number")
xelo_hist_case(missing_only STATUS 0 ARGS --csv --header ${dir}/missing_only.csv
               STDOUT "^no values\n\nmissing  2\n$")

# --- bad lines ---------------------------------------------------------------------------
xelo_hist_case(skip_bad STATUS 0 ARGS --skip-bad --format json ${dir}/bad_lines.txt
               STDOUT "\"total\": 3,.*\"max\": 4,"
               WARN "bad_lines.txt: skipped 2 bad lines \\(lines 2, 4\\)")
xelo_hist_case(strict_bad STATUS 2 ARGS ${dir}/bad_lines.txt
               STDERR "bad_lines.txt:2: 'x' is not a number")
xelo_hist_case(hex_floats STATUS 0 ARGS --format json ${dir}/hex.txt
               STDOUT "\"min\": -3,\n  \"max\": 8,")
xelo_hist_case(hint_header STATUS 2 ARGS --no-header ${dir}/header_word.txt
               STDERR "header_word.txt:1: 'val' is not a number \\(if the first line is a header, use --header\\)")
xelo_hist_case(hint_unit STATUS 2 ARGS ${dir}/units.txt
               STDERR "units.txt:2: '12ms' is not a number \\(a number with the unit 'ms'")
# --weights: exactly two fields, unless --column picks the value.
xelo_hist_case(weights_three_fields STATUS 2 ARGS --weights ${dir}/three_fields.txt
               STDERR "three_fields.txt:1: expected a value and a weight, found 3 fields")
xelo_hist_case(weights_column_three_fields STATUS 0 ARGS --weights --column 1 --format json
                    ${dir}/three_fields.txt
               STDOUT "\"total\": 2,")
# A total of exactly 4294967295, the most the library's counters hold.
xelo_hist_case(weight_total_at_limit STATUS 0 ARGS --weights --format json ${dir}/max_weight.txt
               STDOUT "\"total\": 4294967295,")

# --- several inputs, gzip, binary files --------------------------------------------------
xelo_hist_case(two_files STATUS 0 ARGS --format json ${dir}/small.txt ${dir}/small.txt
               STDOUT "\"total\": 22,")
xelo_hist_case(two_files_headers STATUS 0 ARGS --csv --column value --format json
                    ${dir}/source_comment.csv ${dir}/source_comment.csv
               STDOUT "\"total\": 4,")
xelo_hist_case(two_files_column_missing STATUS 2 ARGS --csv --column value
                    ${dir}/source_comment.csv ${dir}/other_header.csv
               STDERR "other_header.csv: no column named 'value'")
xelo_hist_case(file_and_stdin STATUS 0 ARGS --format json ${dir}/small.txt - INPUT ${dir}/hex.txt
               STDOUT "\"total\": 13,")
xelo_hist_case(gzip_file STATUS 0 ARGS --bins 4 --ascii ${dir}/small.txt.gz
               GOLDEN ${dir}/small_ascii.out)
xelo_hist_case(gzip_pipe STATUS 0 ARGS --bins 4 --ascii PIPE INPUT ${dir}/small.txt.gz
               GOLDEN ${dir}/small_ascii.out)
xelo_hist_case(gzip_members STATUS 0 ARGS --format json ${dir}/two_members.gz
               STDOUT "\"total\": 4,.*\"max\": 4,")
xelo_hist_case(gzip_truncated STATUS 2 ARGS ${dir}/truncated.gz
               STDERR "truncated.gz: the gzip data is cut short")
xelo_hist_case(binary_utf16 STATUS 2 ARGS ${dir}/utf16.txt
               STDERR "utf16.txt: binary file: UTF-16 text")
xelo_hist_case(binary_xz STATUS 2 ARGS ${dir}/xz_magic.txt
               STDERR "xz_magic.txt: binary file: xz data")

# --- empty input: "no values" and exit 0 ---------------------------------------------------
xelo_hist_case(bom_only STATUS 0 ARGS ${dir}/bom_only.txt STDOUT "^no values\n$")
xelo_hist_case(bom_only_pipe STATUS 0 ARGS PIPE INPUT ${dir}/bom_only.txt
               STDOUT "^no values\n$")
xelo_hist_case(empty_csv STATUS 0 ARGS --format csv ${dir}/empty.txt STDOUT "^lower,upper,count[^\n]*\n$")
xelo_hist_case(empty_json STATUS 0 ARGS --format json ${dir}/empty.txt
               STDOUT "\"edges\": \\[\\],\n  \"counts\": \\[\\],")
xelo_hist_case(empty_with_edges STATUS 0 ARGS --edges 0,1,2 --format json ${dir}/empty.txt
               STDOUT "\"edges\": \\[0, 1, 2\\],\n  \"counts\": \\[0, 0\\],")

# --- --edges ---------------------------------------------------------------------------------
xelo_hist_case(edges_equal STATUS 2 ARGS --edges 1,1 ${dir}/small.txt
               STDERR "--edges '1,1': the edge '1' is given twice")
xelo_hist_case(edges_blanks STATUS 0 ARGS --edges "0, 1 ,2" --format json ${dir}/small.txt
               STDOUT "\"edges\": \\[0, 1, 2\\],"
               WARN "^xelo-hist: note: [0-9]+ values? lies? exactly on an edge")
