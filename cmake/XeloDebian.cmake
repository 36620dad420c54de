# Debian packages made with CPack's DEB generator, one per install component:
#
#   runtime      libxelomisc-x64-54-5.4   libxelomisc_x64_54.so.5.4.1.0, its
#                                         SONAME link, libxelomath1_x64_54.so
#   development  libxelomisc-x64-54-dev   headers, the unversioned link, the
#                                         CMake package, xelomisc.pc
#   tool         xelo-hist                the command-line tool
#   python       python3-xelomisc         the Python package xelomisc, in
#                                         /usr/lib/python3/dist-packages
#                                         (when the module is built)
#
# The runtime package is named after the SONAME, as Debian's library
# packaging policy asks: libxelomisc_x64_54.so.5.4 gives libxelomisc-x64-54
# (package names allow no underscores) and, since that name ends in a digit,
# a hyphen before the SONAME version 5.4. Build with the prefix /usr so that
# GNUInstallDirs puts the libraries in the multiarch directory
# (lib/x86_64-linux-gnu); the package preset does.
#
# Every package carries /usr/share/doc/<package>/copyright and
# changelog.Debian.gz. The Depends lines come from dpkg-shlibdeps, plus the
# exact version of the runtime package for the other two.
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(WARNING "Debian packages install under /usr; the prefix is "
                  "${CMAKE_INSTALL_PREFIX}")
endif()

set(XELO_DEB_RUNTIME libxelomisc-x64-54-${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
set(XELO_DEB_DEV libxelomisc-x64-54-dev)
set(XELO_DEB_TOOL xelo-hist)
set(XELO_DEB_RELEASE 1)
set(XELO_DEB_VERSION ${PROJECT_VERSION}-${XELO_DEB_RELEASE})
set(XELO_DEB_MAINTAINER "The xelo developers <xelo-devel@lists.example.org>")

# copyright and changelog.Debian.gz for each package. The changelog is
# compressed with gzip -9n: maximal compression and no time stamp or file
# name in the header, as Debian policy asks, so the packages are
# reproducible.
find_program(XELO_GZIP gzip REQUIRED)
set(XELO_DEB_PYTHON python3-xelomisc)
set(XELO_DEB_COMPONENTS runtime development tool)
if(XELO_BUILD_PYTHON)
  list(APPEND XELO_DEB_COMPONENTS python)
endif()
foreach(component IN LISTS XELO_DEB_COMPONENTS)
  if(component STREQUAL "runtime")
    set(XELO_DEB_PACKAGE ${XELO_DEB_RUNTIME})
  elseif(component STREQUAL "development")
    set(XELO_DEB_PACKAGE ${XELO_DEB_DEV})
  elseif(component STREQUAL "python")
    set(XELO_DEB_PACKAGE ${XELO_DEB_PYTHON})
  else()
    set(XELO_DEB_PACKAGE ${XELO_DEB_TOOL})
  endif()
  set(dir ${PROJECT_BINARY_DIR}/debian/${XELO_DEB_PACKAGE})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in
                 ${dir}/changelog.Debian @ONLY)
  execute_process(COMMAND ${XELO_GZIP} -9 -n -c ${dir}/changelog.Debian
                  OUTPUT_FILE ${dir}/changelog.Debian.gz RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip of ${dir}/changelog.Debian failed")
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright
                ${dir}/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${XELO_DEB_PACKAGE}
          COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME xelomisc)
set(CPACK_PACKAGE_VENDOR "The xelo developers")
set(CPACK_PACKAGE_CONTACT "${XELO_DEB_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${XELO_DEB_COMPONENTS})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${XELO_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${XELO_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The tool needs the runtime package's library, which is not installed on
# the build machine: dpkg-shlibdeps finds it in the build tree, and the
# dependency on the runtime package comes from the component's DEPENDS.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# The shlibs file tells packages built against the runtime package which
# version to depend on: this one or a later release, which keeps the SONAME
# (it changes with every minor version) and so the interface.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# Libraries in the loader's directories need the ldconfig trigger.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${XELO_DEB_RUNTIME})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${XELO_DEB_DEV})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_TOOL_PACKAGE_NAME ${XELO_DEB_TOOL})
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION math)

# Each package's description starts with its own synopsis line; CPackDeb
# indents the rest and marks the empty line between paragraphs. CPackDeb
# puts CPACK_PACKAGE_DESCRIPTION_SUMMARY in front of every description
# unless it has CPack's default value, so it keeps that value here.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "one-dimensional histogram of doubles (shared library)
xelomisc_x64_54 is the miscellaneous-utilities module of the xelo family of
numerical libraries. Its class xelo::misc::histogram counts double values
into bins given by explicit boundaries or spread evenly over a sample, and
keeps their minimum, maximum, total and mean.

This package holds the shared library libxelomisc_x64_54 and the family's
vector library libxelomath1_x64_54, which it needs.")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "one-dimensional histogram of doubles (development files)
xelomisc_x64_54 is the miscellaneous-utilities module of the xelo family of
numerical libraries. Its class xelo::misc::histogram counts double values
into bins given by explicit boundaries or spread evenly over a sample.

This package holds the C++17 headers, the link-time library names, the
CMake package (find_package(xelomisc)) and the pkg-config file xelomisc.pc.")
set(CPACK_COMPONENT_TOOL_DESCRIPTION
    "text bar charts of the histogram of a column of numbers
xelo-hist reads numbers, one a line, from a file or standard input,
optionally with integer weights, and draws their histogram as a bar chart
in the terminal, with equal-width bins or bins between given edges.")
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
set(CPACK_COMPONENT_TOOL_DEPENDS runtime)

# The Python package: the extension is built for this interpreter's minor
# version and against numpy's C interface, so it depends on both, as
# dh_python3 and dh_numpy3 would write (numpy's ABI and minimum version come
# from /usr/share/numpy3/versions where Debian's numpy provides it).
if(XELO_BUILD_PYTHON)
  set(py ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR})
  math(EXPR py_next "${Python3_VERSION_MINOR} + 1")
  set(numpy_depends python3-numpy)
  if(EXISTS /usr/share/numpy3/versions)
    file(STRINGS /usr/share/numpy3/versions numpy_abi REGEX "^abi ")
    file(STRINGS /usr/share/numpy3/versions numpy_min REGEX "^api-min-version ")
    string(REPLACE "abi " "" numpy_abi "${numpy_abi}")
    string(REPLACE "api-min-version " "" numpy_min "${numpy_min}")
    set(numpy_depends "python3-numpy (>= ${numpy_min}), python3-numpy-abi${numpy_abi}")
  endif()
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME ${XELO_DEB_PYTHON})
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
      "python3 (>= ${py}~), python3 (<< ${Python3_VERSION_MAJOR}.${py_next}), ${numpy_depends}")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "python3-dask, python3-distributed")
  set(CPACK_COMPONENT_PYTHON_DEPENDS runtime)
  set(CPACK_COMPONENT_PYTHON_DESCRIPTION
      "one-dimensional histogram of doubles (Python 3)
xelomisc_x64_54 is the miscellaneous-utilities module of the xelo family of
numerical libraries. Its class xelo::misc::histogram counts double values
into bins given by explicit boundaries or spread evenly over a sample.

This package holds the Python module xelomisc: the histogram for numpy
arrays of any real dtype, a numpy-style histogram function with exact
64-bit counts, and xelomisc.dask for Dask arrays.")
endif()

include(CPack)
