# Extracts the Debian packages of this version into an empty root and checks
# what each holds.
#   -DDEBS=<folder with the .deb files> -DROOT=<root, emptied first>
#   -DVERSION=<package version> -DPACKAGES="runtime|dev|tool[|python]" -DLIBDIR=<libdir>
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" packages "${PACKAGES}")
list(GET packages 0 runtime)
list(GET packages 1 dev)
list(GET packages 2 tool)
list(LENGTH packages npackages)
if(npackages GREATER 3)
  list(GET packages 3 python)
endif()

file(REMOVE_RECURSE ${ROOT})
file(MAKE_DIRECTORY ${ROOT})
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE arch
                OUTPUT_STRIP_TRAILING_WHITESPACE)

foreach(package IN LISTS packages)
  set(deb ${DEBS}/${package}_${VERSION}_${arch}.deb)
  if(NOT EXISTS ${deb})
    message(FATAL_ERROR "no package ${deb}")
  endif()
  execute_process(COMMAND dpkg-deb -x ${deb} ${ROOT} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -x ${deb} failed")
  endif()
  execute_process(COMMAND dpkg-deb -c ${deb} OUTPUT_VARIABLE listing)
  execute_process(COMMAND dpkg-deb -f ${deb} Depends OUTPUT_VARIABLE depends
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND dpkg-deb -f ${deb} Suggests OUTPUT_VARIABLE suggests
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  message(STATUS "${package}: Depends: ${depends}\n${listing}")
  set(suggests_${package} "${suggests}")
  set(listing_${package} "${listing}")
  set(depends_${package} "${depends}")
  foreach(doc copyright changelog.Debian.gz)
    if(NOT listing MATCHES "\\./usr/share/doc/${package}/${doc}\n")
      message(FATAL_ERROR "${package} has no /usr/share/doc/${package}/${doc}")
    endif()
  endforeach()
endforeach()

# expect(package pattern...): every pattern names a file in the package.
function(expect package)
  foreach(pattern IN LISTS ARGN)
    if(NOT listing_${package} MATCHES "${pattern}")
      message(FATAL_ERROR "${package} does not hold ${pattern}")
    endif()
  endforeach()
endfunction()
function(forbid package)
  foreach(pattern IN LISTS ARGN)
    if(listing_${package} MATCHES "${pattern}")
      message(FATAL_ERROR "${package} holds ${pattern}")
    endif()
  endforeach()
endfunction()

string(REPLACE "." "\\." lib "./usr/${LIBDIR}")
expect(${runtime} " ${lib}/libxelomisc_x64_54\\.so\\.5\\.4\\.1\\.0\n"
       " ${lib}/libxelomisc_x64_54\\.so\\.5\\.4 -> libxelomisc_x64_54\\.so\\.5\\.4\\.1\\.0\n"
       " ${lib}/libxelomath1_x64_54\\.so\n")
forbid(${runtime} "\\.h\n" "libxelomisc_x64_54\\.so -> " "\\.pc\n" "cmake")
expect(${dev} " \\./usr/include/xelo/misc/histogram\\.h\n"
       " \\./usr/include/xelo/misc/version\\.h\n"
       " \\./usr/include/xelo/misc/export\\.h\n"
       " \\./usr/include/xelo/dense1D\\.h\n" " \\./usr/include/xelo/math1_export\\.h\n"
       " ${lib}/libxelomisc_x64_54\\.so -> libxelomisc_x64_54\\.so\\.5\\.4\n"
       " ${lib}/cmake/xelomisc/xelomisc-config\\.cmake\n"
       " ${lib}/cmake/xelomisc/xelomiscTargets\\.cmake\n"
       " ${lib}/pkgconfig/xelomisc\\.pc\n")
forbid(${dev} "\\.so\\.5\\.4\\.1\\.0\n" "libxelomath1_x64_54\\.so\n")
expect(${tool} " \\./usr/bin/xelo-hist\n" " \\./usr/share/man/man1/xelo-hist\\.1\\.gz\n")

string(REPLACE "." "\\." v "${VERSION}")
if(NOT depends_${dev} MATCHES "(^|, )${runtime} \\(= ${v}\\)(,|$)")
  message(FATAL_ERROR "${dev} does not depend on ${runtime} (= ${VERSION})")
endif()
if(NOT depends_${tool} MATCHES "(^|, )${runtime} \\(= ${v}\\)(,|$)")
  message(FATAL_ERROR "${tool} does not depend on ${runtime} (= ${VERSION})")
endif()
if(NOT depends_${runtime} MATCHES "libc6" OR NOT depends_${runtime} MATCHES "libstdc\\+\\+6")
  message(FATAL_ERROR "${runtime}: no dependencies from dpkg-shlibdeps")
endif()
if(DEFINED python)
  set(site " \\./usr/lib/python3/dist-packages/xelomisc")
  expect(${python} "${site}/__init__\\.py\n" "${site}/_result\\.py\n"
         "${site}/dask\\.py\n" "${site}/_core\\.cpython-[^ ]*\\.so\n")
  forbid(${python} "\\.h\n" "libxelomisc_x64_54\\.so" "__pycache__")
  foreach(dep "${runtime} \\(= ${v}\\)" "python3-numpy" "python3 \\(>= ")
    if(NOT depends_${python} MATCHES "(^|, )${dep}")
      message(FATAL_ERROR "${python} does not depend on ${dep}: ${depends_${python}}")
    endif()
  endforeach()
  if(NOT suggests_${python} MATCHES "python3-dask")
    message(FATAL_ERROR "${python} does not suggest python3-dask")
  endif()
endif()
message(STATUS "packages extracted into ${ROOT}")
