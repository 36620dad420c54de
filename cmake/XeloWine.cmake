# Runs the programs of a MinGW-w64 cross build under Wine.
#
# wine64, Wine's 64-bit loader, is called directly: Debian installs it in
# Wine's own library folder (/usr/lib/wine), and its `wine` wrapper would ask
# for a 32-bit prefix. Every run uses WINEARCH=win64, WINEDEBUG=-all and a
# Wine prefix inside the build tree, never the user's ~/.wine. mscoree and
# mshtml are disabled so that a fresh prefix does not offer to install Mono
# and Gecko.
#
# Sets CMAKE_CROSSCOMPILING_EMULATOR (unless the caller gave one) and defines
# the target xelo_wine_prefix, which creates the prefix once. Every program
# that runs during the build (test discovery) depends on it, so the first,
# slow start of Wine never races between parallel jobs.
find_program(
  XELO_WINE64 wine64
  PATHS /usr/lib/wine /usr/lib64/wine /usr/lib/x86_64-linux-gnu/wine
        /opt/wine-stable/bin /opt/wine-devel/bin
  NO_CMAKE_FIND_ROOT_PATH
  DOC "Wine's 64-bit loader")
find_program(
  XELO_WINESERVER NAMES wineserver wineserver64
  PATHS /usr/lib/wine /usr/lib64/wine /opt/wine-stable/bin /opt/wine-devel/bin
  NO_CMAKE_FIND_ROOT_PATH
  DOC "Wine's server")
set(XELO_WINEPREFIX ${PROJECT_BINARY_DIR}/wine CACHE PATH
    "Wine prefix for running the cross-built programs")

if(NOT XELO_WINE64)
  message(WARNING "wine64 not found: the Windows programs build but cannot "
                  "run; configure with -DXELO_BUILD_TESTS=OFF, since test "
                  "discovery runs them")
  add_custom_target(xelo_wine_prefix)
  return()
endif()

set(XELO_WINE_ENV WINEARCH=win64 WINEPREFIX=${XELO_WINEPREFIX} WINEDEBUG=-all
                  WINEDLLOVERRIDES=mscoree,mshtml=)
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env ${XELO_WINE_ENV}
                                    ${XELO_WINE64})
endif()

# wineboot --init creates the prefix; waiting for the server to end makes
# sure the registry is written before any test starts its own Wine.
set(_xelo_wait)
if(XELO_WINESERVER)
  set(_xelo_wait COMMAND ${CMAKE_COMMAND} -E env ${XELO_WINE_ENV}
                         ${XELO_WINESERVER} --wait)
endif()
add_custom_command(
  OUTPUT ${XELO_WINEPREFIX}/.xelo-ready
  COMMAND ${CMAKE_COMMAND} -E env ${XELO_WINE_ENV} ${XELO_WINE64} wineboot --init
  ${_xelo_wait}
  COMMAND ${CMAKE_COMMAND} -E touch ${XELO_WINEPREFIX}/.xelo-ready
  COMMENT "Creating the Wine prefix ${XELO_WINEPREFIX}"
  VERBATIM)
add_custom_target(xelo_wine_prefix DEPENDS ${XELO_WINEPREFIX}/.xelo-ready)

# The MinGW runtime DLLs go beside the programs, where Windows looks first,
# as they would in a Windows installation of the programs.
# XELO_MINGW_RUNTIME_DIRS: where they are, for programs built elsewhere.
set(XELO_MINGW_RUNTIME_DIRS "")
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(IS_ABSOLUTE "${path}" AND EXISTS "${path}")
    file(COPY ${path} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
    get_filename_component(path ${path} REALPATH)
    get_filename_component(dir ${path} DIRECTORY)
    list(APPEND XELO_MINGW_RUNTIME_DIRS ${dir})
  endif()
endforeach()
list(REMOVE_DUPLICATES XELO_MINGW_RUNTIME_DIRS)
