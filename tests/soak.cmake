# The soak (bench/soak.cpp): drivetune through many touches and rangecal
# through whole calibrations; descriptors, memory and X resources must not
# grow and every frame must be right. The test command runs a short form;
# the full run is `build/bin/soak` (see bench/README.md). Not under the
# sanitizers, whose own memory use would hide a leak's.
find_library(XRES_LIBRARY XRes)
if(XRES_LIBRARY AND NOT TALVIK_SANITIZE)
  add_executable(soak ${PROJECT_SOURCE_DIR}/bench/soak.cpp)
  target_compile_options(soak PRIVATE ${TALVIK_WARNINGS} -Wno-missing-declarations)
  target_link_libraries(soak PRIVATE testkit rangecal_calc ${XRES_LIBRARY})
  add_dependencies(soak boardsim rangecal drivetune)
  add_test(NAME soak.short COMMAND soak --touches 300 --calibrations 2 --points 5)
  set_tests_properties(soak.short PROPERTIES LABELS "soak;nosan" TIMEOUT 300)
endif()
