# xelo_warnings(target): the warning set every target of the project builds
# with. CMAKE_COMPILE_WARNING_AS_ERROR turns them into errors (CI presets).
function(xelo_warnings target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(
      ${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                        -Wsign-conversion -Wold-style-cast -Wnon-virtual-dtor)
  endif()
endfunction()
