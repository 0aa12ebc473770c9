# lcdshot: the display's typical screens saved as PNG files (README pictures),
# and a check that it writes both.
add_executable(lcdshot ${CMAKE_CURRENT_SOURCE_DIR}/tools/lcdshot.cpp)
target_compile_options(lcdshot PRIVATE ${TALVIK_WARNINGS})
target_link_libraries(lcdshot PRIVATE testkit)
add_test(NAME lcdshot_saves_png COMMAND lcdshot ${CMAKE_CURRENT_BINARY_DIR})
set_tests_properties(lcdshot_saves_png PROPERTIES PASS_REGULAR_EXPRESSION "saved" TIMEOUT 60)
