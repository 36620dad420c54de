# Checks the dynamic section and the exported symbols of the two libraries.
# -DMISC=<libxelomisc> -DMATH=<libxelomath1> [-DINSTALLED=ON]
function(run out)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed: ${rc}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

run(dyn readelf -d ${MISC})
if(NOT dyn MATCHES "Library soname: \\[libxelomisc_x64_54\\.so\\.5\\.4\\]")
  message(FATAL_ERROR "SONAME is not libxelomisc_x64_54.so.5.4:\n${dyn}")
endif()
if(NOT dyn MATCHES "Shared library: \\[libxelomath1_x64_54\\.so\\]")
  message(FATAL_ERROR "no NEEDED entry for libxelomath1_x64_54.so:\n${dyn}")
endif()
if(INSTALLED)
  get_filename_component(real ${MISC} REALPATH)
  get_filename_component(name ${real} NAME)
  if(NOT name STREQUAL "libxelomisc_x64_54.so.5.4.1.0")
    message(FATAL_ERROR "installed file is ${name}")
  endif()
endif()

foreach(lib ${MISC} ${MATH})
  run(syms nm -DC --defined-only ${lib})
  string(REPLACE "\n" ";" lines "${syms}")
  foreach(line IN LISTS lines)
    if(line STREQUAL "")
      continue()
    endif()
    if(NOT line MATCHES "^[0-9a-f]+ [A-Za-z] xelo::")
      message(FATAL_ERROR "${lib} exports a name outside xelo::: ${line}")
    endif()
  endforeach()
endforeach()

run(misc_syms nm -DC --defined-only ${MISC})
set(members
    "xelo::misc::version()"
    "xelo::misc::histogram::histogram()"
    "xelo::misc::histogram::histogram(xelo::dense1D<double, 8ul> const&)"
    "xelo::misc::histogram::histogram(unsigned long, xelo::dense1D<double, 8ul> const&)"
    "xelo::misc::histogram::histogram(xelo::misc::histogram const&)"
    "xelo::misc::histogram::~histogram()"
    "xelo::misc::histogram::operator=(xelo::misc::histogram const&)"
    "xelo::misc::histogram::reinit(xelo::dense1D<double, 8ul> const&)"
    "xelo::misc::histogram::reinit(unsigned long, xelo::dense1D<double, 8ul> const&)"
    "xelo::misc::histogram::process(double)"
    "xelo::misc::histogram::process(double, unsigned int)"
    "xelo::misc::histogram::process(xelo::dense1D<double, 8ul> const&)"
    "xelo::misc::histogram::bins() const"
    "xelo::misc::histogram::hits(unsigned long) const"
    "xelo::misc::histogram::all_hits() const"
    "xelo::misc::histogram::bin_boundaries() const"
    "xelo::misc::histogram::lower_bin_bound(unsigned long) const"
    "xelo::misc::histogram::smaller() const"
    "xelo::misc::histogram::larger() const"
    "xelo::misc::histogram::min_value() const"
    "xelo::misc::histogram::max_value() const"
    "xelo::misc::histogram::total_hits() const"
    "xelo::misc::histogram::mean_value() const"
    "xelo::misc::histogram::clear()"
    "xelo::misc::histogram::clear_hits()")
foreach(member IN LISTS members)
  string(FIND "${misc_syms}" " ${member}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${MISC} does not export ${member}")
  endif()
endforeach()

run(math_syms nm -DC --defined-only ${MATH})
foreach(member "xelo::dense1D<double, 8ul>::copy(xelo::dense1D<double, 8ul> const&)"
               "xelo::dense1D<unsigned int, 8ul>::resize(unsigned long, unsigned int)")
  string(FIND "${math_syms}" " ${member}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${MATH} does not export ${member}")
  endif()
endforeach()
message(STATUS "ABI of ${MISC} and ${MATH} as expected")
