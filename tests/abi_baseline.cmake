# The ABI of the two shared libraries against the baselines in abi/.
#
#   -DABIDW=<abidw> -DABIDIFF=<abidiff> -DBASELINE=<abi folder>
#   -DLIBS="<libxelomisc>|<libxelomath1>" -DSOURCE_DIR=<source tree>
#   -DWORK=<scratch folder> [-DUPDATE=ON]
#
# Describes each library with abidw (from its debug information) and compares
# the description with the baseline using abidiff: any difference in the
# exported symbols or in the types they reach (a field added to histogram, a
# member that became inline and so left the library, a changed parameter
# type) fails. With UPDATE=ON it writes the descriptions as the new baselines
# instead (cmake --build --preset default --target abi-baseline).
#
# The descriptions leave out what differs between two builds of the same
# code: the path of the library (--no-corpus-path), the build folder
# (--no-comp-dir-path), source locations (--no-show-locs), the symbols the
# library imports (--drop-undefined-syms), and the numbering of types (hash
# ids instead of a sequence). The source tree's own path, left in each
# translation unit's name, is cut to a path relative to it.
#
# Exits 77 (skipped) without the libabigail tools or without debug
# information, which the comparison of types needs.
cmake_minimum_required(VERSION 3.25)
if(NOT ABIDW OR NOT ABIDIFF)
  message("libabigail's abidw and abidiff not found: skipped "
          "(Debian: apt-get install abigail-tools)")
  cmake_language(EXIT 77)
endif()

string(REPLACE "|" ";" libs "${LIBS}")
file(MAKE_DIRECTORY ${WORK})
set(failed "")
foreach(lib IN LISTS libs)
  execute_process(COMMAND readelf -S ${lib} OUTPUT_VARIABLE sections)
  if(NOT sections MATCHES "\\.debug_info")
    message("${lib} has no debug information: skipped (the default preset "
            "builds with -g)")
    cmake_language(EXIT 77)
  endif()

  # libxelomisc_x64_54.so.5.4.1.0 -> libxelomisc_x64_54.abi
  get_filename_component(name ${lib} NAME)
  string(REGEX REPLACE "\\.so(\\..*)?$" "" name "${name}")
  set(fresh ${WORK}/${name}.abi)
  execute_process(
    COMMAND ${ABIDW} --no-corpus-path --no-comp-dir-path --no-show-locs
            --drop-undefined-syms --type-id-style hash ${lib}
    OUTPUT_VARIABLE xml RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "abidw ${lib} failed (${rc})")
  endif()
  string(REPLACE "path='${SOURCE_DIR}/" "path='" xml "${xml}")
  file(WRITE ${fresh} "${xml}")

  set(baseline ${BASELINE}/${name}.abi)
  if(UPDATE)
    file(COPY_FILE ${fresh} ${baseline})
    message(STATUS "wrote ${baseline}")
    continue()
  endif()
  if(NOT EXISTS ${baseline})
    message(FATAL_ERROR "no baseline ${baseline}: make one with\n"
                        "  cmake --build --preset default --target abi-baseline")
  endif()
  execute_process(COMMAND ${ABIDIFF} ${baseline} ${fresh}
                  OUTPUT_VARIABLE report ERROR_VARIABLE report RESULT_VARIABLE rc)
  if(rc EQUAL 0)
    message(STATUS "${name}: ABI as in ${baseline}")
  else()
    # abidiff's status is a bit set: 1 error, 2 usage, 4 ABI change, 8 an
    # incompatible change.
    message("${name}: abidiff exit status ${rc}\n${report}")
    list(APPEND failed ${name})
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR
          "the ABI of ${failed} differs from the baseline in abi/. If the "
          "change is meant (and the version and SONAME say so), update the "
          "baseline with\n  cmake --build --preset default --target abi-baseline")
endif()
