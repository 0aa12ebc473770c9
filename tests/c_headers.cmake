# The public headers in C: a C99 program (-pedantic -Werror) that links
# against the library, and the same file compiled as C++17.
add_executable(c_headers ${CMAKE_CURRENT_SOURCE_DIR}/c_headers.c)
set_target_properties(c_headers PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF
                                           LINKER_LANGUAGE CXX)
target_compile_options(c_headers PRIVATE -pedantic -Werror -Wall -Wextra)
target_link_libraries(c_headers PRIVATE talvik)
add_test(NAME c_headers_c99 COMMAND c_headers)
set_tests_properties(c_headers_c99 PROPERTIES PASS_REGULAR_EXPRESSION "c headers ok")

get_target_property(_talvik_includes talvik INCLUDE_DIRECTORIES)
set(_include_flags "")
foreach(dir ${_talvik_includes})
  if(dir)
    list(APPEND _include_flags "-I${dir}")
  endif()
endforeach()
add_test(NAME c_headers_cxx17
         COMMAND ${CMAKE_CXX_COMPILER} -std=c++17 -pedantic -Werror -Wall -Wextra -fsyntax-only
                 ${_include_flags} -x c++ ${CMAKE_CURRENT_SOURCE_DIR}/c_headers.c)
