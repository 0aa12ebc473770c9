# The shared library's interface: its dynamic symbols are exactly the calls
# and globals that the public headers declare (universal-ctags reads the
# headers, nm the library), and a program's own function named like one of
# the library's internal helpers does not replace the helper.
find_program(CTAGS_PROGRAM NAMES ctags-universal ctags)
list(TRANSFORM TALVIK_PUBLIC_HEADERS PREPEND ${PROJECT_SOURCE_DIR}/include/talvik/ OUTPUT_VARIABLE _abi_headers)
add_test(NAME abi_exports_exactly_the_public_headers
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/abi_symbols.sh ${CTAGS_PROGRAM} ${CMAKE_NM}
                 $<TARGET_FILE:talvik_shared> ${_abi_headers})
set_tests_properties(abi_exports_exactly_the_public_headers PROPERTIES LABELS abi)

add_executable(test_abi_interpose abi_interpose.cpp)
target_compile_options(test_abi_interpose PRIVATE ${TALVIK_WARNINGS} -Wno-missing-declarations)
target_link_libraries(test_abi_interpose PRIVATE talvik_shared GTest::gtest_main)
gtest_discover_tests(test_abi_interpose DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 60 LABELS abi)
