# The tool's layout holds: no file of the portable core (tools/xelo-hist/core)
# and none of the page (web/) or the fuzzers (fuzz/) includes a header of the
# command line's system units (tools/xelo-hist/cli), and the delimiter's
# sniffing (sniff.h, sniff.cpp) does not include the grammar, one floor up.
# The reader's fuzzer alone includes pipeline.h: the threaded pipeline is
# what it fuzzes.
#   cmake -DROOT=<source dir> -P layout.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT DEFINED ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source dir> -P layout.cmake")
endif()
set(tool ${ROOT}/tools/xelo-hist)
file(GLOB cli_headers RELATIVE ${tool}/cli ${tool}/cli/*.h)
if(NOT cli_headers)
  message(FATAL_ERROR "no header found in ${tool}/cli")
endif()

set(faults)
# The quoted includes of `file` as a list of names (the last part of each).
function(quoted_includes file out)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  set(names)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" path "${line}")
    list(APPEND names ${path})
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE checked ${tool}/core/*.h ${tool}/core/*.cpp ${ROOT}/web/*.h
     ${ROOT}/web/*.cpp ${ROOT}/fuzz/*.h ${ROOT}/fuzz/*.cpp)
list(FILTER checked EXCLUDE REGEX "/node_modules/")
foreach(file IN LISTS checked)
  file(RELATIVE_PATH shown ${ROOT} ${file})
  quoted_includes(${file} includes)
  foreach(path IN LISTS includes)
    get_filename_component(name ${path} NAME)
    if(shown STREQUAL "fuzz/fuzz_reader.cpp" AND name STREQUAL "pipeline.h")
      continue()
    endif()
    if(name IN_LIST cli_headers OR path MATCHES "(^|/)cli/")
      list(APPEND faults "${shown} includes ${path}, a header of tools/xelo-hist/cli")
    endif()
  endforeach()
endforeach()

foreach(file ${tool}/core/sniff.h ${tool}/core/sniff.cpp)
  quoted_includes(${file} includes)
  foreach(path IN LISTS includes)
    get_filename_component(name ${path} NAME)
    if(name STREQUAL "grammar.h")
      file(RELATIVE_PATH shown ${ROOT} ${file})
      list(APPEND faults "${shown} includes ${path}")
    endif()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "the layout does not hold:\n  ${text}")
endif()
message(STATUS "checked ${tool}/core, web and fuzz against ${tool}/cli")
