# Every file in EXAMPLES ('|'-separated) appears whole in PAGE (the README
# or a page of docs/).
file(READ ${PAGE} page)
get_filename_component(name ${PAGE} NAME)
string(REPLACE "|" ";" files "${EXAMPLES}")
foreach(f IN LISTS files)
  file(READ ${f} text)
  string(FIND "${page}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${name} does not quote ${f} as it stands; paste it again")
  endif()
endforeach()
