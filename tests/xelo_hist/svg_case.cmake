# --svg: the file is written beside the text chart, is well-formed XML
# (Python's XML parser), carries the title, the counts and the rows outside
# the bins, and rsvg-convert renders it.
# -DTOOL=... -DINPUT=file -DWORK=dir -DRSVG=rsvg-convert -DPYTHON=python3
file(MAKE_DIRECTORY ${WORK})
set(svg ${WORK}/chart.svg)
file(REMOVE ${svg})
execute_process(COMMAND ${TOOL} --bins 3 --svg ${svg} ${INPUT}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out MATCHES "total 6")
  message(FATAL_ERROR "xelo-hist --svg failed (${status}): ${err}\n${out}")
endif()
file(READ ${svg} doc)
foreach(want "<svg " "Histogram of [^<]*infinities.txt" "NaN: 1" ">below 1: 1<" ">above 3: 1<"
             "total: 6" ">1</text>")
  if(NOT doc MATCHES "${want}")
    message(FATAL_ERROR "the SVG lacks '${want}':\n${doc}")
  endif()
endforeach()
if(PYTHON)
  execute_process(COMMAND ${PYTHON} -c
                  "import sys, xml.etree.ElementTree as E; r = E.parse(sys.argv[1]).getroot(); assert r.tag.endswith('svg'), r.tag; assert len(r.findall('{http://www.w3.org/2000/svg}rect')) == 4"
                  ${svg} RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the SVG is not well-formed XML: ${err}")
  endif()
endif()
if(NOT RSVG)
  message(FATAL_ERROR "rsvg-convert is missing (Debian package librsvg2-bin)")
endif()
set(png ${WORK}/chart.png)
file(REMOVE ${png})
execute_process(COMMAND ${RSVG} -o ${png} ${svg} RESULT_VARIABLE status ERROR_VARIABLE err)
file(SIZE ${png} size)
if(NOT status EQUAL 0 OR size LESS 1000)
  message(FATAL_ERROR "rsvg-convert failed (${status}, ${size} bytes): ${err}")
endif()
