# lintian over this version's packages: fails on any error, prints the
# warnings. Exits 77 (skipped) without lintian.
#   -DLINTIAN=<lintian or empty> -DDEBS=<folder> -DVERSION=<package version>
cmake_minimum_required(VERSION 3.25)
if(NOT LINTIAN)
  message("lintian not found: skipped (Debian: apt-get install lintian)")
  cmake_language(EXIT 77)
endif()
file(GLOB debs ${DEBS}/*_${VERSION}_*.deb)
if(NOT debs)
  message(FATAL_ERROR "no packages of version ${VERSION} in ${DEBS}")
endif()
execute_process(COMMAND ${LINTIAN} --no-tag-display-limit ${debs}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
message("${out}${err}")
if(out MATCHES "(^|\n)E: ")
  message(FATAL_ERROR "lintian reports errors")
endif()
message(STATUS "lintian: no errors (exit status ${rc})")
