# xelo_fast_float, the header-only number parser that xelo-hist's number
# reader falls back on (Debian: libfast-float-dev).
#
# The header serves any target, but the build machine's /usr/include must
# not join a cross compiler's path (or emscripten's, web/CMakeLists.txt):
# its C library headers would come ahead of the target's. So, as for CLI11
# (XeloCLI11.cmake), a folder in the build tree holds nothing but a link to
# the fast_float/ headers, and an interface target points there.
#
# Sets XELO_FAST_FLOAT_DIR (the build machine's folder holding
# fast_float/fast_float.h). Without it the configuration stops when the
# tool is built, and otherwise leaves xelo_fast_float undefined.
if(TARGET xelo_fast_float)
  return()
endif()
find_path(
  XELO_FAST_FLOAT_DIR fast_float/fast_float.h
  PATHS /usr/include /usr/local/include
  NO_CMAKE_FIND_ROOT_PATH
  DOC "The build machine's include folder holding fast_float/fast_float.h")
if(NOT XELO_FAST_FLOAT_DIR)
  if(XELO_BUILD_TOOLS)
    message(FATAL_ERROR "fast_float (fast_float/fast_float.h; Debian: "
                        "libfast-float-dev) not found: the tool needs it")
  endif()
  return()
endif()
set(_xelo_fast_float_stage ${PROJECT_BINARY_DIR}/fast_float-include)
file(MAKE_DIRECTORY ${_xelo_fast_float_stage})
if(NOT EXISTS ${_xelo_fast_float_stage}/fast_float/fast_float.h)
  file(CREATE_LINK ${XELO_FAST_FLOAT_DIR}/fast_float
       ${_xelo_fast_float_stage}/fast_float SYMBOLIC)
endif()
add_library(xelo_fast_float INTERFACE)
# A system folder: fast_float's own code is not held to this project's
# warnings.
target_include_directories(xelo_fast_float SYSTEM INTERFACE ${_xelo_fast_float_stage})
