# CLI11::CLI11, the header-only command-line parser that xelo-hist uses.
#
# Native builds take the installed package (Debian: libcli11-dev). A cross
# build finds no package inside its sysroot, yet CLI11 is portable C++ and
# its headers serve any target. Adding the build machine's /usr/include to
# the cross compiler's path would bring that machine's C library headers in
# ahead of MinGW-w64's, so instead a folder in the build tree holds nothing
# but a link to the CLI/ headers, and an imported target points there.
#
# Leaves CLI11::CLI11 undefined when CLI11 cannot be found; callers check
# with if(TARGET CLI11::CLI11).
if(TARGET CLI11::CLI11)
  return()
endif()
find_package(CLI11 2.0 CONFIG QUIET)
if(TARGET CLI11::CLI11 OR NOT CMAKE_CROSSCOMPILING)
  return()
endif()

find_path(
  XELO_CLI11_HOST_INCLUDE_DIR CLI/CLI.hpp
  PATHS /usr/include /usr/local/include
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
  DOC "The build machine's include folder holding CLI/CLI.hpp")
if(NOT XELO_CLI11_HOST_INCLUDE_DIR)
  return()
endif()
set(_xelo_cli11_stage ${PROJECT_BINARY_DIR}/cli11-include)
file(MAKE_DIRECTORY ${_xelo_cli11_stage})
if(NOT EXISTS ${_xelo_cli11_stage}/CLI/CLI.hpp)
  file(CREATE_LINK ${XELO_CLI11_HOST_INCLUDE_DIR}/CLI ${_xelo_cli11_stage}/CLI
       SYMBOLIC)
endif()
add_library(CLI11::CLI11 INTERFACE IMPORTED)
# Imported include folders are system folders: CLI11's own code is not held
# to this project's warnings.
set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES
                                              ${_xelo_cli11_stage})
message(STATUS "CLI11: the build machine's headers, staged in ${_xelo_cli11_stage}")
