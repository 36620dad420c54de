# xelo_set_winepath(dir...): Wine finds a program's DLLs in its own folder
# and then on WINEPATH, a ;-separated list of Windows paths. Wine's default
# drive Z: is the root folder, so /a/b is Z:\a\b.
function(xelo_set_winepath)
  set(joined "")
  foreach(dir IN LISTS ARGN)
    string(REPLACE "/" "\\" dir "${dir}")
    if(NOT joined STREQUAL "")
      string(APPEND joined ";")
    endif()
    string(APPEND joined "Z:${dir}")
  endforeach()
  set(ENV{WINEPATH} "${joined}")
endfunction()
