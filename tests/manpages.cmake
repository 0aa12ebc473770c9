# The programs' manual pages (cmake/program.1.in with cmake/man/NAME.roff):
# every option and the exit statuses, read back by man.
find_program(MAN_PROGRAM man)
get_property(_man_pages GLOBAL PROPERTY TALVIK_TOOLS)
if(MAN_PROGRAM)
  add_test(NAME manpages_list_every_option_and_exit_status
           COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/manpages.sh ${CMAKE_RUNTIME_OUTPUT_DIRECTORY} ${PROJECT_BINARY_DIR}/man
                   ${_man_pages})
  set_tests_properties(manpages_list_every_option_and_exit_status PROPERTIES LABELS docs TIMEOUT 60)
endif()
