# Long lines, bounded by their size: a first line of 2 MiB (a header that
# is one column's name, so the chart's title) drawn with --svg, and one line
# of a million values, from a file and from a pipe. The title is cut to the
# chart, so the SVG stays small.
# -DTOOL=... -DWORK=dir
file(MAKE_DIRECTORY ${WORK})
string(REPEAT "x" 2097152 name)
file(WRITE ${WORK}/title.txt "${name}\n1\n2\n3\n")
set(svg ${WORK}/title.svg)
file(REMOVE ${svg})
execute_process(COMMAND ${TOOL} --header --column 1 --bins 3 --svg ${svg} ${WORK}/title.txt
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out MATCHES "total 3")
  message(FATAL_ERROR "a 2 MiB header with --svg (${status}): ${err}")
endif()
file(SIZE ${svg} size)
file(READ ${svg} doc LIMIT 200000)
if(size GREATER 65536 OR NOT doc MATCHES "Histogram of xxx[x]*\\.\\.\\.<")
  message(FATAL_ERROR "the title is not cut to the chart (${size} bytes)")
endif()

string(REPEAT "7 " 1000000 line)
file(WRITE ${WORK}/line.txt "${line}\n")
foreach(how file pipe)
  if(how STREQUAL "file")
    execute_process(COMMAND ${TOOL} ${WORK}/line.txt
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  else()
    execute_process(COMMAND ${TOOL} INPUT_FILE ${WORK}/line.txt
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  endif()
  if(NOT status EQUAL 0 OR NOT out MATCHES "total 1000000")
    message(FATAL_ERROR "a line of a million values (${how}, ${status}): ${err}\n${out}")
  endif()
endforeach()
