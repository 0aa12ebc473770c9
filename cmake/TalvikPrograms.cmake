# talvik_program(): one program of the project in one call. It builds the
# program from its sources into build/bin/, installs it (component tools:
# bin/, or libexec/talvik/ for an EXAMPLE) and, for a program in bin/, writes
# its short manual page from cmake/program.1.in and cmake/man/NAME.roff (the
# page's OPTIONS and EXIT STATUS).
#
#   talvik_program(NAME SOURCES src... SUMMARY "one line" [SYNOPSIS "args"]
#                  [LIBS lib...] [EXAMPLE])
#
# The names of the programs in bin/ gather in the global property
# TALVIK_TOOLS (cmake/TalvikInstall.cmake builds them all before a package).
find_program(TALVIK_GZIP gzip)
define_property(GLOBAL PROPERTY TALVIK_TOOLS BRIEF_DOCS "programs installed in bin/" FULL_DOCS "see talvik_program")

function(talvik_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "EXAMPLE" "SUMMARY;SYNOPSIS" "SOURCES;LIBS")
  if(NOT arg_SOURCES OR NOT arg_SUMMARY)
    message(FATAL_ERROR "talvik_program(${name}): SOURCES and SUMMARY are needed")
  endif()
  add_executable(${name} ${arg_SOURCES})
  target_compile_options(${name} PRIVATE ${TALVIK_WARNINGS})
  target_link_libraries(${name} PRIVATE ${arg_LIBS})
  if(arg_EXAMPLE)
    install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/talvik COMPONENT tools)
    set_property(GLOBAL APPEND PROPERTY TALVIK_EXAMPLES ${name})
    return()
  endif()
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  set_property(GLOBAL APPEND PROPERTY TALVIK_TOOLS ${name})

  # The manual page, compressed the way Debian keeps them (gzip -9n: no name, no time).
  set(TALVIK_MAN_NAME ${name})
  set(TALVIK_MAN_SUMMARY "${arg_SUMMARY}")
  set(TALVIK_MAN_SYNOPSIS "${arg_SYNOPSIS}")
  string(TOUPPER ${name} TALVIK_MAN_TITLE)
  # Its OPTIONS and EXIT STATUS sections, written by hand in cmake/man/NAME.roff.
  set(body ${PROJECT_SOURCE_DIR}/cmake/man/${name}.roff)
  if(NOT EXISTS ${body})
    message(FATAL_ERROR "talvik_program(${name}): the manual page needs ${body} (its OPTIONS and EXIT STATUS)")
  endif()
  file(READ ${body} TALVIK_MAN_BODY)
  string(STRIP "${TALVIK_MAN_BODY}" TALVIK_MAN_BODY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${body})
  set(page ${PROJECT_BINARY_DIR}/man/${name}.1)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/program.1.in ${page} @ONLY)
  execute_process(COMMAND ${TALVIK_GZIP} -9nkf ${page} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${page} failed")
  endif()
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
endfunction()
