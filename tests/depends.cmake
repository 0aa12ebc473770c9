# The "Depends on:" lines of the sources' opening comments name only headers
# that the file includes (scripts/check-depends.py), checked on the tree and,
# so that the check itself is seen to bite, on a small tree with one untrue line.
find_package(Python3 COMPONENTS Interpreter QUIET)
if(Python3_Interpreter_FOUND)
  add_test(NAME depends_on_lines_agree_with_includes
           COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/check-depends.py ${PROJECT_SOURCE_DIR})
  set(_untrue ${CMAKE_CURRENT_BINARY_DIR}/depends_untrue)
  file(WRITE ${_untrue}/lib/named.h "// named.h - a header.\n#pragma once\n")
  file(WRITE ${_untrue}/lib/user.cpp "// user.cpp - names a header it does not include.\n// Depends on: named.h.\nint x;\n")
  file(WRITE ${_untrue}/lib/spoken.h "// spoken.h - speaks for its source.\n// Depends on: nothing (spoken.cpp: named.h).\n#pragma once\n")
  file(WRITE ${_untrue}/lib/spoken.cpp "// spoken.cpp - includes less than its header says.\n#include \"spoken.h\"\n")
  file(WRITE ${_untrue}/lib/gone.cpp "// gone.cpp - names a file that is not there.\n// Depends on: missing.cpp.\nint y;\n")
  add_test(NAME depends_on_check_finds_an_untrue_line
           COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/check-depends.py ${_untrue})
  set_tests_properties(depends_on_lines_agree_with_includes depends_on_check_finds_an_untrue_line
                       PROPERTIES LABELS docs TIMEOUT 60)
  set_tests_properties(depends_on_check_finds_an_untrue_line PROPERTIES WILL_FAIL ON)
  add_test(NAME depends_on_check_names_the_untrue_lines
           COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/check-depends.py ${_untrue})
  set_tests_properties(depends_on_check_names_the_untrue_lines PROPERTIES LABELS docs TIMEOUT 60
    PASS_REGULAR_EXPRESSION
    "lib/gone.cpp: names missing.cpp, which is no file of the project\nlib/spoken.h: names named.h for spoken.cpp, which does not include it\nlib/user.cpp: names named.h but does not include it")
endif()
