# Builds SOURCE with the flags that `pkg-config --cflags --libs xelomisc`
# gives for the staged install, then runs it. A cross build also passes
# -DEMULATOR="cmd|args" (Wine or qemu-user); the Windows one -DDLL_DIRS=
# "dir|dir" (the compiler's runtime DLLs) and -DSUFFIX=.exe.
set(ENV{PKG_CONFIG_PATH} ${STAGE}/${LIBDIR}/pkgconfig)
execute_process(COMMAND pkg-config --cflags --libs xelomisc
                OUTPUT_VARIABLE flags RESULT_VARIABLE rc
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config does not know xelomisc")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(extra UNIX_COMMAND "${FLAGS}")
file(MAKE_DIRECTORY ${WORK})
set(program ${WORK}/consumer${SUFFIX})
execute_process(COMMAND ${CXX} -std=c++17 ${extra} ${SOURCE} ${flags} -o ${program}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "compiling against pkg-config flags failed: ${flags}")
endif()
set(ENV{LD_LIBRARY_PATH} ${STAGE}/${LIBDIR})
string(REPLACE "|" ";" emulator "${EMULATOR}")
if(EMULATOR AND SUFFIX STREQUAL ".exe")
  include(${CMAKE_CURRENT_LIST_DIR}/windows/wine_path.cmake)
  string(REPLACE "|" ";" dll_dirs "${DLL_DIRS}")
  xelo_set_winepath(${STAGE}/bin ${dll_dirs})
endif()
execute_process(COMMAND ${emulator} ${program} RESULT_VARIABLE rc OUTPUT_VARIABLE out)
message(STATUS "${out}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the pkg-config consumer failed: ${out}")
endif()
