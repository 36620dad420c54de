# Cross-builds the consumer project against a staged install with
# find_package(xelomisc), then runs it under Wine.
#   -DSTAGE=<install prefix> -DSOURCE=<consumer project> -DWORK=<build folder>
#   -DGENERATOR=<generator> -DTOOLCHAIN=<toolchain file>
#   -DEMULATOR="cmd|args" -DDLL_DIRS="dir|dir" (the MinGW runtime DLLs)
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/wine_path.cmake)
file(REMOVE_RECURSE ${WORK})
# The toolchain searches packages only inside its roots: the staged install
# becomes one, with the prefix / inside it.
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK} -G ${GENERATOR}
          -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_BUILD_TYPE=Release
          -DCMAKE_FIND_ROOT_PATH=${STAGE} -DCMAKE_PREFIX_PATH=/
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the consumer against ${STAGE} failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the consumer failed")
endif()
string(REPLACE "|" ";" emulator "${EMULATOR}")
string(REPLACE "|" ";" dll_dirs "${DLL_DIRS}")
xelo_set_winepath(${STAGE}/bin ${dll_dirs})
execute_process(COMMAND ${emulator} ${WORK}/xelo_consumer.exe
                RESULT_VARIABLE rc OUTPUT_VARIABLE out)
message(STATUS "${out}")
if(NOT rc EQUAL 0 OR NOT out MATCHES "xelomisc 5\\.4\\.1\\.0: ok")
  message(FATAL_ERROR "the consumer failed (${rc}): ${out}")
endif()
